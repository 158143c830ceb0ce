// Task records: allocation with defaults, setters and getters, the stored form (parameter
// table, Base64 command, line feeds, required keys, number rules) and the argument checks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "private_root.h"
#include "sched/velm_sched.h"
#include "velm_encoding.h"
#include "test_support.h"
#include "vlibc.h"
#include "vlibc_owners.h"

using testsupport::InPrivateRoot;
using testsupport::SyslogContains;

namespace {

// Deleter that lets a Task release its record through VELMSchedTaskFree; the calloc'd records from
// Blank are released through the same call.
struct TaskDeleter {
    void operator()(PVELM_SCHED_TASK t) const { VELMSchedTaskFree(t); }
};
using Task = std::unique_ptr<VELM_SCHED_TASK, TaskDeleter>;

Task Blank()
{
    // Returns an all-zero record without the defaults of VELMSchedTaskAlloc, so a test sees only
    // the fields it sets itself, and the padding that the round-trip memcmp compares starts out
    // zero.
    return Task(static_cast<PVELM_SCHED_TASK>(calloc(1, sizeof(VELM_SCHED_TASK))));
}

// The entries a minimal stored task has; `drop` leaves one out, `set` changes one.
PSZHASH Entries(const char* drop = nullptr, const char* key = nullptr, const char* value = nullptr)
{
    // Eleven key and value rows of a minimal stored task; "cmd" holds Base64 text, and the later
    // check after loading expects its decoded command.
    const char* rows[][2] = {
        {"id", "5"},           {"run hour", "3"},   {"run min", "15"},   {"name", "Backup"},
        {"app", "app.id"},     {"app name", "App"}, {"action", "run"},   {"cmd", "L2Jpbi90cnVl"},
        {"state", "disabled"}, {"type", "weekly"},  {"week", "0100010"},
    };
    // VLIBCSzHashSetValue takes the address of the hash, so the value held after the last call is
    // the one returned.
    PSZHASH hash = VLIBCSzHashAlloc(1024);
    for (auto& row : rows)
        if (!drop || strcmp(drop, row[0]) != 0) VLIBCSzHashSetValue(&hash, row[0], row[1]);
    // Set after the table, so a key already present is overwritten, as "state" with "paused"
    // replaces "disabled", and a key not in the table is added.
    if (key) VLIBCSzHashSetValue(&hash, key, value);
    return hash;
}

TEST(SchedTask, AllocNamesAfterLowestFreeIdWithDefaults)
{
    // Allocation runs in a private root because the default name comes from the ids already in
    // use; with none in use the lowest free id gives "Task 1".
    InPrivateRoot([] {
        Task t(VELMSchedTaskAlloc());
        ASSERT_TRUE(t);
        EXPECT_STREQ(t->name, "Task 1");
        // The id stays -1 until the record is saved or given one, and the record reports itself
        // new.
        EXPECT_EQ(t->id, -1);
        EXPECT_EQ(t->backend, VELM_SCHED_BACKEND_SCHEDULE);
        EXPECT_TRUE(VELMSchedTaskIsNew(t.get()));
        EXPECT_TRUE(VELMSchedTaskIsEnabled(t.get()));
        EXPECT_TRUE(VELMSchedTaskIsDaily(t.get()));
        EXPECT_EQ(t->start_year, 0u); // 0-0-0 until a setter changes it
        EXPECT_EQ(t->start_month, 0u);
        EXPECT_EQ(t->start_day, 0u);
        EXPECT_STREQ(t->week, "1111111");
        EXPECT_STREQ(t->edit_dialog, "VELM.VDS.TaskScheduler.EditDialog");
        EXPECT_TRUE(VELMSchedTaskIsListable(t.get()));
        EXPECT_FALSE(VELMSchedTaskCanRunTaskSameTime(t.get()));
        EXPECT_FALSE(VELMSchedTaskIsSimpleEditForm(t.get()));
    });
}

TEST(SchedTask, SettersAndGetters)
{
    // Works on a Blank record outside a private root; every call below only reads or writes fields
    // of the record.
    Task t = Blank();
    EXPECT_EQ(VELMSchedTaskSetWeekly(t.get()), 0);
    EXPECT_TRUE(VELMSchedTaskIsWeekly(t.get()));
    EXPECT_EQ(VELMSchedTaskSetYearly(t.get()), 0);
    EXPECT_TRUE(VELMSchedTaskIsYearly(t.get()));
    // a flag is set only by exactly 1
    EXPECT_EQ(VELMSchedTaskSetEnabled(t.get(), 1), 0);
    EXPECT_TRUE(VELMSchedTaskIsEnabled(t.get()));
    // Any value other than 1, such as 2 or -1 here, clears the flag, and the setter still returns
    // 0.
    EXPECT_EQ(VELMSchedTaskSetEnabled(t.get(), 2), 0);
    EXPECT_FALSE(VELMSchedTaskIsEnabled(t.get()));
    EXPECT_EQ(VELMSchedTaskSetCanEditFromUI(t.get(), -1), 0);
    EXPECT_FALSE(VELMSchedTaskCanEditFromUI(t.get()));
    // numbers without a range test
    EXPECT_EQ(VELMSchedTaskSetRunHour(t.get(), 99), 0);
    unsigned value = 0;
    EXPECT_EQ(VELMSchedTaskGetRunHour(&value, t.get()), 0);
    EXPECT_EQ(value, 99u);
    int id = 0;
    EXPECT_EQ(VELMSchedTaskSetID(t.get(), 42), 0);
    EXPECT_EQ(VELMSchedTaskGetID(&id, t.get()), 0);
    EXPECT_EQ(id, 42);
    // texts cut to the field and to the caller's buffer
    EXPECT_EQ(VELMSchedTaskSetWeek(t.get(), "1010101extra"), 0);
    EXPECT_STREQ(t->week, "1010101");
    EXPECT_EQ(VELMSchedTaskSetName(t.get(), "Nightly backup"), 0);
    // A 6-byte buffer takes five characters plus the terminator, so "Nightly backup" comes back as
    // "Night".
    char small[6];
    EXPECT_EQ(VELMSchedTaskGetName(small, sizeof small, t.get()), 0);
    EXPECT_STREQ(small, "Night");
    EXPECT_EQ(VELMSchedTaskSetCmd(t.get(), std::string(20000, 'c').c_str()), 0);
    // The 20000 characters are cut to the size of the field, less one byte for the terminator.
    EXPECT_EQ(strlen(t->cmd), sizeof t->cmd - 1);

    // Cleared so that SyslogContains sees only the messages logged by the calls below.
    testsupport::ClearSyslog();
    // A failed check returns -1, sets VLIBC_ERR_INVALID_ARGUMENT and logs the text of the
    // condition that failed.
    EXPECT_EQ(VELMSchedTaskSetName(t.get(), nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(SyslogContains("Invaild Argument (((void *)0) != szVal)=[0]"));
    EXPECT_EQ(VELMSchedTaskSetDaily(nullptr), -1);
    EXPECT_TRUE(SyslogContains("Invaild Argument (NULL != pTask)"));
    // A buffer size of 0 is refused before anything is copied.
    EXPECT_EQ(VELMSchedTaskGetName(small, 0, t.get()), -1);
    EXPECT_TRUE(SyslogContains("Invaild Argument (0 < cbBuf)"));
    EXPECT_EQ(VELMSchedTaskGetOwner(nullptr, t.get()), -1);
    EXPECT_TRUE(SyslogContains("Invaild Argument (((void *)0) != pVal)"));
    // The predicates report false (0) for a null record instead of returning -1.
    EXPECT_EQ(VELMSchedTaskIsOnce(nullptr), 0);
}

// Storing and loading keep every field; the command travels in Base64 so its line feed
// survives, while a line feed in the name becomes a space (one entry, one line).
TEST(SchedTask, StoredFormRoundTrip)
{
    // Each field is set by hand so that the memcmp at the end covers every stored field.
    Task t = Blank();
    t->id = 12;
    t->owner = 1026;
    t->state = VELM_SCHED_STATE_ENABLED;
    t->type = VELM_SCHED_TYPE_MONTHLY;
    t->start_year = 2026;
    t->start_month = 2;
    t->start_day = 28;
    t->run_hour = 23;
    t->run_min = 59;
    t->repeat_hour = 2;
    t->last_work_hour = 23;
    t->listable = 1;
    t->can_run_task_same_time = 1;
    strcpy(t->week, "0111110");
    strcpy(t->name, "two\nlines");
    strcpy(t->app, "VELM.VDS.App");
    strcpy(t->app_name, "App");
    strcpy(t->app_args, "--x");
    strcpy(t->action, "#a:b#");
    strcpy(t->edit_form, "form");
    strcpy(t->edit_dialog, "dialog");
    // A command with a line feed, quotes and a pipe, stored as one Base64 value.
    strcpy(t->cmd, "echo a\necho 'b' | tr b c");

    std::unique_ptr<SZHASH, vlibc::HashDeleter> hash(VLIBCSzHashAlloc(1024));
    // VELMSchedTaskToHash takes the address of the hash, so the pointer is released for the call
    // and taken back after it, and the deleter frees whatever pointer the call left.
    PSZHASH raw = hash.release();
    ASSERT_EQ(VELMSchedTaskToHash(&raw, t.get()), 0);
    hash.reset(raw);
    EXPECT_STREQ(VLIBCSzHashGetValue(raw, "name"), "two lines");
    EXPECT_STREQ(VLIBCSzHashGetValue(raw, "cmd"), "ZWNobyBhCmVjaG8gJ2InIHwgdHIgYiBj");
    EXPECT_STREQ(VLIBCSzHashGetValue(raw, "state"), "enabled");
    EXPECT_STREQ(VLIBCSzHashGetValue(raw, "type"), "monthly");
    EXPECT_STREQ(VLIBCSzHashGetValue(raw, "owner"), "1026");
    // Neither entry is written, and both fields are zero in t and in the Blank record it is loaded
    // into, so the comparison still matches.
    EXPECT_EQ(VLIBCSzHashGetValue(raw, "backend"), nullptr); // not stored
    EXPECT_EQ(VLIBCSzHashGetValue(raw, "next trigger time"), nullptr);

    Task back = Blank();
    ASSERT_EQ(VELMSchedTaskFromHash(back.get(), raw), 0);
    // The stored name lost its line feed, so t is changed to the form that loads back before the
    // records are compared.
    strcpy(t->name, "two lines");
    // memcmp covers the whole struct, padding and the bytes after each terminator included; calloc
    // and strcpy leave those zero in both records.
    EXPECT_EQ(memcmp(t.get(), back.get(), sizeof(VELM_SCHED_TASK)), 0);
}

TEST(SchedTask, LoadingEntriesRules)
{
    struct Case {
        const char* drop;
        const char* key;
        const char* value;
        // Expected return value, and for failures the error code.
        int result, code;
    } cases[] = {
        {"run min", nullptr, nullptr, -1, VLIBC_ERR_NOT_FOUND}, // required
        {"cmd", nullptr, nullptr, -1, VLIBC_ERR_NOT_FOUND},
        {nullptr, "start year", "2012a", -1, VLIBC_ERR_BAD_FORMAT}, // unsigned: digits only
        {nullptr, "owner", "5 ", -1, VLIBC_ERR_BAD_FORMAT},
        {nullptr, "owner", "-1", -1, VLIBC_ERR_BAD_FORMAT},
        {nullptr, "cmd", "not base64!", -1, VLIBC_ERR_INVALID_ARGUMENT},
        {"week", nullptr, nullptr, 0, 0}, // optional: default
        {nullptr, "id", "7abc", 0, 0},    // signed: the leading number
    };
    for (const auto& c : cases) {
        std::unique_ptr<SZHASH, vlibc::HashDeleter> hash(Entries(c.drop, c.key, c.value));
        Task t = Blank();
        // The error is reset so that a code left by an earlier case cannot satisfy the check.
        VLIBCErrSet(0, nullptr, 0);
        // The dropped or changed key names the failing case in the message.
        EXPECT_EQ(VELMSchedTaskFromHash(t.get(), hash.get()), c.result)
            << (c.drop ? c.drop : c.key);
        if (c.result < 0) {
            EXPECT_EQ(VLIBCErrGet(), c.code) << (c.drop ? c.drop : c.key);
        }
    }
    // The two cases that succeed are combined to check the loaded values: the week missing gives
    // the default "1111111", and "7abc" gives id 7.
    std::unique_ptr<SZHASH, vlibc::HashDeleter> hash(Entries("week", "id", "7abc"));
    Task t = Blank();
    ASSERT_EQ(VELMSchedTaskFromHash(t.get(), hash.get()), 0);
    EXPECT_STREQ(t->week, "1111111");
    EXPECT_EQ(t->id, 7);
    EXPECT_EQ(t->start_year, 2012u);
    EXPECT_STREQ(t->cmd, "/bin/true");
    EXPECT_EQ(t->state, VELM_SCHED_STATE_DISABLED);

    // a state name outside the table leaves the field as it was
    std::unique_ptr<SZHASH, vlibc::HashDeleter> odd(Entries(nullptr, "state", "paused"));
    // Set by hand first, so the check shows that "paused" left it untouched.
    t->state = VELM_SCHED_STATE_ENABLED;
    ASSERT_EQ(VELMSchedTaskFromHash(t.get(), odd.get()), 0);
    EXPECT_EQ(t->state, VELM_SCHED_STATE_ENABLED);

    // a command longer than its field fails instead of being cut
    std::string big(20000, 'x');
    // Base64 of 20000 bytes takes ceil(20000 / 3) * 4 = 26668 characters, which fits in 32768 with
    // the terminator.
    char encoded[32768];
    // In: the size of the buffer; out: the length written.
    int length = sizeof encoded;
    ASSERT_TRUE(VELMEncodingBase64Encode(reinterpret_cast<const unsigned char*>(big.data()),
                                         static_cast<int>(big.size()), encoded, &length));
    std::unique_ptr<SZHASH, vlibc::HashDeleter> huge(Entries(nullptr, "cmd", encoded));
    // Unlike VELMSchedTaskSetCmd, which cuts the text, loading refuses a command that does not
    // fit.
    EXPECT_EQ(VELMSchedTaskFromHash(t.get(), huge.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_BUFFER_TOO_SMALL);
}

TEST(SchedTask, LoadArguments)
{
    Task t = Blank();
    testsupport::ClearSyslog();
    // -1 is the lowest id allowed, so -2 fails the `-1 <= id` check.
    EXPECT_EQ(VELMSchedTaskLoad(-2, t.get()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIBC_ERR_INVALID_ARGUMENT);
    EXPECT_TRUE(SyslogContains("Invaild Argument (-1 <= id)"));
    EXPECT_EQ(VELMSchedTaskLoad(1, nullptr), -1);
    EXPECT_EQ(VELMSchedTaskSave(nullptr), -1);
}

} // namespace
