// sched_param_table.cpp: the parameter table of the stored task form and the state and type
// name tables. The stored keys, their order and their defaults are what the tasks file and
// the web interface share.
#include "sched/sched_internal.h"

namespace velm::sched {

namespace {

// Expands to two initialisers, the field's byte offset and its size. These fill Param.offset and
// Param.size so that VELMSchedTaskFromHash can write each field through the record's base address.
#define FIELD(f) offsetof(VELM_SCHED_TASK, f), sizeof(VELM_SCHED_TASK::f)

// The row order is the order in which entries are read and stored. Rows marked not written
// (backend, next trigger time) are skipped by VELMSchedTaskFromHash. The required rows are id, run
// hour, run min, name, app, app name, action, cmd, state and type. Defaults are texts parsed by
// the row's kind like any stored value, so "enabled" becomes 1 through StateValue and "daily"
// becomes 1 through TypeValue.
constexpr Param kParams[] = {
    {"id", ParamKind::Signed, FIELD(id), "-1", true, true},
    {"backend", ParamKind::Signed, FIELD(backend), "-1", false, false},
    {"can edit owner", ParamKind::Signed, FIELD(can_edit_owner), "1", true, false},
    {"can edit name", ParamKind::Signed, FIELD(can_edit_name), "1", true, false},
    {"listable", ParamKind::Signed, FIELD(listable), "1", true, false},
    {"can run from ui", ParamKind::Signed, FIELD(can_run_from_ui), "1", true, false},
    {"can delete from ui", ParamKind::Signed, FIELD(can_delete_from_ui), "1", true, false},
    {"can edit from ui", ParamKind::Signed, FIELD(can_edit_from_ui), "1", true, false},
    {"can run app same time", ParamKind::Signed, FIELD(can_run_app_same_time), "1", true, false},
    {"can run task same time", ParamKind::Signed, FIELD(can_run_task_same_time), "0", true, false},
    {"simple edit form", ParamKind::Signed, FIELD(simple_edit_form), "0", true, false},
    {"owner", ParamKind::Unsigned, FIELD(owner), "0", true, false},
    {"start year", ParamKind::Unsigned, FIELD(start_year), "2012", true, false},
    {"start month", ParamKind::Unsigned, FIELD(start_month), "1", true, false},
    {"start day", ParamKind::Unsigned, FIELD(start_day), "1", true, false},
    {"run hour", ParamKind::Unsigned, FIELD(run_hour), "0", true, true},
    {"run min", ParamKind::Unsigned, FIELD(run_min), "0", true, true},
    {"repeat hour", ParamKind::Unsigned, FIELD(repeat_hour), "0", true, false},
    {"last work hour", ParamKind::Unsigned, FIELD(last_work_hour), "0", true, false},
    {"name", ParamKind::Text, FIELD(name), "", true, true},
    {"edit form", ParamKind::Text, FIELD(edit_form), "", true, false},
    {"edit dialog", ParamKind::Text, FIELD(edit_dialog), "VELM.VDS.TaskScheduler.EditDialog", true,
     false},
    {"app", ParamKind::Text, FIELD(app), "", true, true},
    {"app name", ParamKind::Text, FIELD(app_name), "", true, true},
    {"app args", ParamKind::Text, FIELD(app_args), "", true, false},
    {"action", ParamKind::Text, FIELD(action), "", true, true},
    {"week", ParamKind::Text, FIELD(week), "1111111", true, false},
    {"cmd", ParamKind::Cmd, FIELD(cmd), "", true, true},
    {"next trigger time", ParamKind::Text, FIELD(next_trigger_time), "", false, false},
    {"state", ParamKind::State, FIELD(state), "enabled", true, true},
    {"type", ParamKind::Type, FIELD(type), "daily", true, true},
};

#undef FIELD

// One row of a name table, pairing a stored number with its text.
struct Name {
    int value;
    const char* name;
};
// Each table ends with the value -1.
constexpr Name kStates[] = {{0, "disabled"}, {1, "enabled"}, {2, "NotExisted"}, {-1, nullptr}};
constexpr Name kTypes[] = {{0, "once"},    {1, "daily"},  {2, "weekly"},
                           {3, "monthly"}, {4, "yearly"}, {-1, nullptr}};

// Scans up to the -1 sentinel, so the sentinel value itself can never be looked up. A value
// outside the table, such as type 5, gives nullptr.
const char* NameOf(const Name* table, int value)
{
    for (; table->value != -1; ++table)
        if (table->value == value) return table->name;
    return nullptr;
}

// Exact, case-sensitive match: "Enabled" gives -1. VELMSchedTaskFromHash then leaves the state
// field as it was.
int ValueOf(const Name* table, std::string_view name)
{
    for (; table->value != -1; ++table)
        if (name == table->name) return table->value;
    return -1;
}

} // namespace

const Param* ParamTable()
{
    return kParams;
}
int ParamCount()
{
    // Worked out at compile time from the array, so adding a row to kParams needs no other change
    // here.
    return static_cast<int>(sizeof kParams / sizeof kParams[0]);
}
const char* StateName(int state)
{
    return NameOf(kStates, state);
}
const char* TypeName(int type)
{
    return NameOf(kTypes, type);
}
int StateValue(std::string_view name)
{
    return ValueOf(kStates, name);
}
int TypeValue(std::string_view name)
{
    return ValueOf(kTypes, name);
}

} // namespace velm::sched
