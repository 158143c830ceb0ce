/* velm_nsswitch.h: the name-service switch "/etc/nsswitch.conf": one line per database,
 * "<database>:" followed by its services separated by blanks. */
#ifndef VELM_NSSWITCH_H
#define VELM_NSSWITCH_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_NSSWITCH_CONF "/etc/nsswitch.conf"
#define VELM_NSSWITCH_DEFAULT "/etc.defaults/nsswitch.conf"

#define VELM_NSSWITCH_ADD 1    /* append the service after one blank, unless the line has it */
#define VELM_NSSWITCH_REMOVE 2 /* remove every occurrence with its leading blank */

/* Edits the line of `database` (the first line that begins with "<database>:"; comment lines
 * never match) through the atomic rewrite. A missing file is first restored from
 * "/etc.defaults/nsswitch.conf". A file without a line for the database is left as it is.
 * 1 when the line changed, 0 when nothing had to change, -1 on failure (0x0D00 bad
 * arguments, 0x0700 no file and no default). */
int VELMNsswitchServiceSet(const char* database, const char* service, int op);

#ifdef __cplusplus
}
#endif
#endif
