// file_modify_section.cpp: the one rewrite of a section of a sectioned file, shared by
// replacing, renaming and removing. It goes through the atomic rewrite, so readers see the
// old file or the new one. Comment lines inside the section stay (after the new entries);
// its other lines and its header go. A section that occurs twice is handled at both places.
#include "helpers/errors.h"
#include "helpers/file_rewrite.h"
#include "helpers/kv_line.h"
#include "vlibc.h"

using namespace velm::base;

extern "C" int VLIBCFileModifySection(const char* file, const char* section, const char* newName,
                                      PSZHASH hash, int mode, const char* format)
{
    if (!file || !section) return VERR(VLIBC_ERR_INVALID_ARGUMENT), -1;
    const bool replace = mode & VLIBC_SECTION_REPLACE;
    const char* name = newName ? newName : section;

    FileRewrite rewrite;
    FileRewrite::Options options;
    options.readErrorCode = VLIBC_ERR_READ_FAILED;
    if (!rewrite.open(file, options)) return -1;

    bool found = false, inside = false;
    for (std::string_view line : rewrite.lines()) {
        if (kv::IsHeaderOf(kv::Chomp(line), section)) {
            if (replace && VLIBCSzHashToFile(rewrite.stream(), name, hash, format) != 0) return -1;
            found = inside = true;
            continue;
        }
        if (kv::IsSectionHeader(line))
            inside = false;
        else if (inside && !kv::IsComment(line))
            continue;
        if (!rewrite.write(line)) return -1;
    }
    if (rewrite.readFailed()) return -1;
    // Without a match the content would come out the same: the target is left untouched.
    if (!found) return VERR(VLIBC_ERR_NOT_FOUND), 0;
    return rewrite.commit() ? 1 : -1;
}
