/* velm_ntp.h: line edits of the time service's configuration "/etc/ntp.conf". */
#ifndef VELM_NTP_H
#define VELM_NTP_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_NTP_CONF "/etc/ntp.conf"

/* Edits the line that VLIBCFileSetLine finds for `word` with `flags` (the line-matching flags
 * of vlibc_file.h, e.g. VLIBC_LINE_BEGIN): with `line` NULL the line is deleted (1, or 0 with
 * 0x2000 when none matches); otherwise it is replaced by `line`, or `line` is appended at the
 * end of the file when none matches (1). -1 on failure, with the line functions' code. */
int VELMNtpConfLineSet(const char* word, const char* line, int flags);

#ifdef __cplusplus
}
#endif
#endif
