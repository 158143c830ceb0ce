/* velm_schedule.h: crontab schedules. The appliance keeps its periodic jobs in the system
 * crontab "/etc/crontab", one line per job, found by the job's command. These functions turn
 * such a line into a schedule record and back, and add, replace and remove lines, optionally
 * telling the cron daemon to reload.
 *
 * Line format (fields separated by single tabs):
 *     minute  hours  *  *  week-days  root  command
 * hours: "%d" (first hour) when the interval is 0 or the first and last hours are equal,
 * else "%d-%d/%d" (first, last, interval); week-days: "*" for every day, else the set days
 * in increasing order separated by "," (0 = Sunday). A "%" of the command is written "\%"
 * (cron would turn it into a line feed); a command holding CR or LF is refused.
 *
 * Writers hold the lock file "/tmp/lock/lock_crontab" around their read-modify-write of the
 * crontab (the task scheduler takes the same lock), and every rewrite is atomic. */
#ifndef VELM_SCHEDULE_H
#define VELM_SCHEDULE_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_SCHEDULE_EVERY_DAY 0x7F /* week-day mask of every day, written "*" */

typedef struct _tag_VELMSCHEDULE_ {
    int wday;           /* bit d = week day d (0 = Sunday ... 6 = Saturday); 0x7F every day */
    int hour;           /* first hour, 0 to 23 */
    int hour_interval;  /* 0 to 23; 0: once a day at the first hour */
    int last_hour;      /* 0 to 23, not before the first hour */
    int min;            /* minute, 0 to 59 */
    int runs_per_day;   /* filled by the reader: 1, or (last - first) / interval + 1 */
    char command[1024]; /* the job's command; the reader fills in only its first word */
} VELMSCHEDULE, *PVELMSCHEDULE;

/* The first crontab line that contains `key` (comments never match), parsed into the record:
 * 1 found, 0 no line (0x2000), -1 on failure (0x0D00 bad arguments; a line whose fields the
 * record cannot express, such as an hour range without a step, fails). */
int VELMScheduleGet(const char* key, PVELMSCHEDULE schedule);

/* Writes the record's line as VELMScheduleSetNoHup does, then signals the cron daemon: 0, -1. */
int VELMScheduleSet(PVELMSCHEDULE schedule, int append);

/* append != 0: adds the line at the end of the crontab; append == 0: replaces the line that
 * carries the record's command, or adds it when there is none. Never signals cron: 0, -1
 * (0x0D00 for a record out of range or a command holding CR or LF). */
int VELMScheduleSetNoHup(PVELMSCHEDULE schedule, int append);

/* Removes the line of `key` and signals the cron daemon: 0, -1. */
int VELMScheduleRemove(const char* key);

/* Removes the line of `key` without signalling: 0, -1. */
int VELMScheduleRemoveNoHup(const char* key);

/* The common writer: line NULL removes the key's line, otherwise replaces it (or adds the line
 * when the key has none); then sets the crontab's mode to 0644 and, when hup is 1, signals
 * the cron daemon: 0, -1. `line` is written as given. */
int crontab_update_crontab(const char* key, const char* line, int hup);

/* The crontab writers' lock, for a caller's own read-modify-write of "/etc/crontab": takes
 * "/tmp/lock/lock_crontab" exclusively (flock; the functions above and the task scheduler take
 * the same file), waiting up to 30 seconds. Nests within a process: every 0 is matched by one
 * VELMCrontabUnlock. 0 held; -1 not had (0x0400; a lock directory or file that is not root's is
 * refused and logged). */
int VELMCrontabLock(void);

/* Releases one VELMCrontabLock; the file is unlocked when the outermost hold ends. */
void VELMCrontabUnlock(void);

#ifdef __cplusplus
}
#endif

#endif
