/* Error state and logging conventions: one process-wide record of the last failure
 * (code, module, line), never cleared on success, and the two update-log writers. */
#ifndef VLIBC_ERR_H
#define VLIBC_ERR_H

#ifdef __cplusplus
extern "C" {
#endif

int VLIBCErrGet(void);                                    /* code of the last failure */
const char* VLIBCErrGetFile(void);                        /* module that recorded it, or NULL */
int VLIBCErrGetLine(void);                                /* line that recorded it */
void VLIBCErrSet(int code, const char* file, int line);   /* record code, module and line */
void VLIBCErrSetCode(int code);                           /* record a code, clear module and line */
int VLIBCErrorLogSet(const char* path, const char* text); /* append text and "\n", synced */
int VLIBCErrorLogTruncate(const char* path);              /* empty a log file */

#ifdef __cplusplus
}
#endif
#endif
