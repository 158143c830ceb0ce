/* velm_lunbkp.h: LUN backup tasks, one section per task (named after the task) of the
 * sectioned file "/usr/velm/etc/lunbkp/lunbkptask.conf". */
#ifndef VELM_LUNBKP_H
#define VELM_LUNBKP_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_LUNBKP_TASK_CONF "/usr/velm/etc/lunbkp/lunbkptask.conf"

/* The keys of a task that its readers use; a missing key reads as empty, a longer value is
 * cut to the field. */
typedef struct _tag_VELM_LUNBKP_TASK_ {
    char name[256];       /* the section's name */
    char bkp_server[256]; /* network destination's server name, empty for a local task */
    char bkp_ip[64];      /* network destination's address, empty for a local task */
    char dest_type[32];   /* "0" local, "1" network (old); "internal", "external", "network" */
    char full_path[4096]; /* destination: share name, "/", path inside the share */
} VELM_LUNBKP_TASK, *PVELM_LUNBKP_TASK;

/* Reads section `task` of `file` (NULL: VELM_LUNBKP_TASK_CONF) into `conf`: 1, 0 when the
 * file has no such section or it holds no entry (0x2000), -1 on failure (0x0D00 bad
 * arguments, or the reader's code). */
int VELMLunBkpTaskGet(const char* file, const char* task, PVELM_LUNBKP_TASK conf);

#ifdef __cplusplus
}
#endif
#endif
