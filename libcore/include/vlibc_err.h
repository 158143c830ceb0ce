/* Error state and logging conventions: one process-wide record of the last failure
 * (code, module, line), never cleared on success, and the two update-log writers. */
#ifndef VLIBC_ERR_H
#define VLIBC_ERR_H

/* The error codes (VLIBC_ERR_*): the table of the error state, shared by every library of the
 * appliance's stack. */
#include "helpers/error_codes.h"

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
