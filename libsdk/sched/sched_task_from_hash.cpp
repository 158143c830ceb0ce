// sched_task_from_hash.cpp: a task record from its stored entries. Optional entries that are
// missing take the table's defaults; a missing required entry, an unsigned number with
// anything but digits, or a command that does not fit its field fails the load.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <syslog.h>

#include "sched/sched_internal.h"
#include "velm_encoding.h"
#include "vlibc.h"

using namespace velm::sched;

namespace {

// Signed numbers read like atol: leading number, trailing text ignored.
int32_t SignedValue(const char* text)
{
    return static_cast<int32_t>(strtol(text, nullptr, 10));
}

// Unsigned numbers: decimal digits only, within 32 bits.
bool UnsignedValue(const char* text, uint32_t* value)
{
    if (*text < '0' || *text > '9') return false;
    char* end = nullptr;
    errno = 0;
    unsigned long v = strtoul(text, &end, 10);
    if (*end != '\0' || errno != 0 || v > 0xFFFFFFFFul) return false;
    *value = static_cast<uint32_t>(v);
    return true;
}

void CopyText(char* field, size_t size, const char* text)
{
    size_t n = strnlen(text, size - 1);
    memcpy(field, text, n);
    field[n] = '\0';
}

} // namespace

extern "C" int VELMSchedTaskFromHash(PVELM_SCHED_TASK pTask, PSZHASH pHash)
{
    if (SCHED_ARG_BAD(pHash, "((void *)0) != pHash") || SCHED_ARG_BAD(pTask, "NULL != pTask"))
        return -1;

    const Param* table = ParamTable();
    for (int row = 0; row < ParamCount(); ++row) {
        const Param& p = table[row];
        if (!p.written) continue;
        const char* value = VLIBCSzHashGetValue(pHash, p.key);
        if (!value) {
            if (p.required) {
                VERR(VLIBC_ERR_NOT_FOUND);
                VLOG_ERRSTATE(LOG_ERR, "Get hash value failed. key:[%s]. ", p.key);
                return -1;
            }
            value = p.defaultValue;
        }
        char* field = reinterpret_cast<char*>(pTask) + p.offset;
        switch (p.kind) {
        case ParamKind::State:
        case ParamKind::Type: {
            // A name outside the table leaves the field as it was.
            int v = p.kind == ParamKind::State ? StateValue(value) : TypeValue(value);
            if (v >= 0) memcpy(field, &v, sizeof(int32_t));
            break;
        }
        case ParamKind::Signed: {
            int32_t v = SignedValue(value);
            memcpy(field, &v, sizeof v);
            break;
        }
        case ParamKind::Unsigned: {
            uint32_t v = 0;
            if (!UnsignedValue(value, &v)) {
                VERR(VLIBC_ERR_BAD_FORMAT);
                syslog(LOG_ERR, "%s:%d parm_table[%d].fnFromHashStr failed.", __FILE_NAME__,
                       __LINE__, row);
                return -1;
            }
            memcpy(field, &v, sizeof v);
            break;
        }
        case ParamKind::Text:
            CopyText(field, p.size, value);
            break;
        case ParamKind::Cmd: {
            // Decoded into the field only: a command longer than the field fails (0x0100)
            // rather than running cut.
            int length = static_cast<int>(p.size) - 1;
            if (!VELMEncodingBase64Decode(value, static_cast<int>(strlen(value)),
                                          reinterpret_cast<unsigned char*>(field), &length)) {
                VLOG_ERRSTATE(LOG_ERR, "Base64 decoding failed. [%s] ", value);
                return -1;
            }
            field[length] = '\0';
            break;
        }
        }
    }
    return 0;
}
