// sched_task_to_hash.cpp: a task record as its stored entries. Every entry must fit on one
// line of the tasks file: the command is stored in Base64 (it may hold any byte), and a line
// feed in any other value becomes a space.
#include <cstdio>
#include <cstring>
#include <string>
#include <syslog.h>

#include "sched/sched_internal.h"
#include "velm_encoding.h"
#include "vlibc.h"

using namespace velm::sched;

namespace {

// The field's text: up to its first NUL, never beyond the field.
std::string FieldText(const VELM_SCHED_TASK* task, const Param& p)
{
    const char* field = reinterpret_cast<const char*>(task) + p.offset;
    return std::string(field, strnlen(field, p.size));
}

} // namespace

extern "C" int VELMSchedTaskToHash(PSZHASH* ppHash, const VELM_SCHED_TASK* pTask)
{
    if (SCHED_ARG_BAD(ppHash, "((void *)0) != ppHash") ||
        SCHED_ARG_BAD(ppHash && *ppHash, "((void *)0) != *ppHash") ||
        SCHED_ARG_BAD(pTask, "NULL != pTask"))
        return -1;
    VLIBCSzHashClear(*ppHash);

    const Param* table = ParamTable();
    for (int row = 0; row < ParamCount(); ++row) {
        const Param& p = table[row];
        if (!p.written) continue;
        const char* field = reinterpret_cast<const char*>(pTask) + p.offset;
        std::string value;
        switch (p.kind) {
        case ParamKind::State:
        case ParamKind::Type: {
            int32_t v;
            memcpy(&v, field, sizeof v);
            const char* name = p.kind == ParamKind::State ? StateName(v) : TypeName(v);
            if (!name) continue; // a value outside the table writes nothing
            value = name;
            break;
        }
        case ParamKind::Signed:
        case ParamKind::Unsigned: {
            char text[4096];
            int32_t v;
            memcpy(&v, field, sizeof v);
            int n = p.kind == ParamKind::Signed
                        ? snprintf(text, sizeof text, "%d", v)
                        : snprintf(text, sizeof text, "%u", static_cast<uint32_t>(v));
            if (n < 0 || n >= static_cast<int>(sizeof text)) {
                syslog(LOG_ERR, "%s:%d parm_table[%d].ToHashStr failed.", __FILE_NAME__, __LINE__,
                       row);
                return -1;
            }
            value = text;
            break;
        }
        case ParamKind::Text:
            value = FieldText(pTask, p);
            for (char& c : value)
                if (c == '\n') c = ' ';
            break;
        case ParamKind::Cmd: {
            const std::string cmd = FieldText(pTask, p);
            std::string encoded((cmd.size() + 2) / 3 * 4 + 1, '\0');
            int length = static_cast<int>(encoded.size());
            if (!VELMEncodingBase64Encode(reinterpret_cast<const unsigned char*>(cmd.data()),
                                          static_cast<int>(cmd.size()), encoded.data(), &length)) {
                VLOG_ERRSTATE(LOG_ERR, "Base64 encoding failed. [%s] ", cmd.c_str());
                return -1;
            }
            encoded.resize(static_cast<size_t>(length));
            value = encoded;
            break;
        }
        }
        if (VLIBCSzHashSetValue(ppHash, p.key, value.c_str()) < 0) {
            VLOG_ERRSTATE(LOG_ERR, "Set hash value failed. key:[%s], val:[%s]. ", p.key,
                          value.c_str());
            return -1;
        }
    }
    return 0;
}
