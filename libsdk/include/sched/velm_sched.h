/* velm_sched.h: the task scheduler: scheduled task records, their stored form and the
 * backends that keep them.
 *
 * A task is a command with a calendar schedule (once, daily, weekly, monthly, yearly). A
 * record is allocated with defaults (VELMSchedTaskAlloc), changed through the setters and
 * saved (VELMSchedTaskSave): the first save creates the task and gives it its id, later saves
 * update it. Records are kept by backends: the schedule backend (-2, "velmschedule") stores
 * tasks in the sectioned file "/usr/velm/etc/scheduled_tasks" (working copy
 * "/tmp/scheduled_tasks") and writes one "/etc/crontab" line per enabled task, which runs the
 * task runner with "--run id=<id>"; the power backend (-3, "velmautopower") presents the
 * power-on and power-off schedule of "/etc/power_sched.conf" as tasks.
 *
 * Functions return 0 on success and -1 on failure with the reason in the error state, unless
 * stated otherwise. A null record logs "Invaild Argument" and records 0x0D00. Every record
 * (and every list of records) belongs to the caller and is freed with VELMSchedTaskFree
 * (VELMSchedTaskListFree). */
#ifndef VELM_SCHED_H
#define VELM_SCHED_H

#include <stdint.h>
#include <time.h>

#include "vlibc_hash.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Backends. */
#define VELM_SCHED_BACKEND_SCHEDULE (-2) /* "velmschedule": tasks file and crontab */
#define VELM_SCHED_BACKEND_POWER (-3)    /* "velmautopower": power-on/off schedule */

/* State (stored as "disabled", "enabled", "NotExisted"). */
#define VELM_SCHED_STATE_DISABLED 0
#define VELM_SCHED_STATE_ENABLED 1
#define VELM_SCHED_STATE_NOT_EXISTED 2 /* a lookup of an id no backend holds */

/* Type (stored as "once", "daily", "weekly", "monthly", "yearly"). */
#define VELM_SCHED_TYPE_ONCE 0
#define VELM_SCHED_TYPE_DAILY 1
#define VELM_SCHED_TYPE_WEEKLY 2
#define VELM_SCHED_TYPE_MONTHLY 3
#define VELM_SCHED_TYPE_YEARLY 4

#define VELM_SCHED_TASK_NEW_ID (-1) /* id of a task not stored yet */

/* The former default task runner, in the shared /tmp: crontab lines that start it are removed
 * by every sync of the tasks (the runner is a setting, VELMSchedTaskRunnerSet). */
#define VELM_SCHED_LEGACY_RUNNER "/tmp/velmschedtask"

/* The task record: a fixed-size block (about 37 KB), zero-filled when allocated. */
typedef struct _tag_VELM_SCHED_TASK_ {
    struct _tag_VELM_SCHED_TASK_* next; /* link of the lists of VELMSchedTaskList */
    int32_t backend;                    /* VELM_SCHED_BACKEND_* */
    int32_t id;                         /* task id; -1: not stored yet */
    uint32_t owner;                     /* owner's user id */
    char name[4096];
    char next_trigger_time[1024]; /* "%04u-%02u-%02u %02u:%02u", or "N/A" */
    int32_t state;                /* VELM_SCHED_STATE_* */
    int32_t type;                 /* VELM_SCHED_TYPE_* */
    char week[8];                 /* "0"/"1" for Sunday to Saturday, NUL-terminated */
    uint32_t start_year;
    uint32_t start_month; /* 1-12 */
    uint32_t start_day;
    uint32_t run_hour; /* time of day of the first run */
    uint32_t run_min;
    uint32_t repeat_hour;     /* 0: one run a day; else every so many hours */
    uint32_t last_work_hour;  /* last hour at which a repeated run may start */
    char edit_dialog[1024];   /* web-interface dialog class that edits the task */
    char edit_form[1024];     /* web-interface form name */
    int32_t simple_edit_form; /* user-interface and concurrency flags, 0 or 1 */
    int32_t listable;
    int32_t can_edit_name;
    int32_t can_edit_owner;
    int32_t can_run_app_same_time;
    int32_t can_run_task_same_time;
    int32_t can_run_from_ui;
    int32_t can_delete_from_ui;
    int32_t can_edit_from_ui;
    char app[1024];      /* application identifier */
    char app_name[1024]; /* application display name */
    char app_args[8192]; /* application arguments */
    char action[1024];   /* action description */
    char cmd[16384];     /* the command line the task runs */
} VELM_SCHED_TASK, *PVELM_SCHED_TASK;

/* ---- Records ---- */

/* A new record with the schedule backend's defaults: id -1, enabled, daily, named "Task <n>"
 * after the lowest free id; NULL on failure (0x0200 out of memory). */
PVELM_SCHED_TASK VELMSchedTaskAlloc(void);
/* Frees one record; NULL is ignored. */
void VELMSchedTaskFree(PVELM_SCHED_TASK pTask);
/* Frees a list of records linked through `next`. */
void VELMSchedTaskListFree(PVELM_SCHED_TASK pList);

/* Fills the record: id -1 with the defaults of the record's backend; id >= 0 with the task
 * the backends hold (state 2 "NotExisted" and 0x2000, -1, when none has it); id < -1: 0x0D00. */
int VELMSchedTaskLoad(int id, PVELM_SCHED_TASK pTask);
/* Stores the record: id -1 creates the task (its backend assigns the id, written into the
 * record); any other id updates it. The crontab is rewritten afterwards. */
int VELMSchedTaskSave(PVELM_SCHED_TASK pTask);
/* Removes the task with `id` from the backend that holds it; 0 also when none holds it. */
int VELMSchedTaskDelete(int id);
/* Every task of every backend, as a list linked through `next` (sorted by id ascending):
 * the number of tasks, or -1. *ppList is NULL when there are none. */
int VELMSchedTaskList(PVELM_SCHED_TASK* ppList);

/* The stored form: one entry per row of the parameter table (cmd in Base64, line feeds in
 * values as spaces) put into the hash (cleared first; it may grow, hence the handle). */
int VELMSchedTaskToHash(PSZHASH* ppHash, const VELM_SCHED_TASK* pTask);
/* Fills the record from stored entries; missing optional entries take their defaults, a
 * missing required entry fails (0x2000); an unsigned number with trailing text fails
 * (0x4000); a cmd that does not fit its field fails (0x0100). */
int VELMSchedTaskFromHash(PVELM_SCHED_TASK pTask, PSZHASH pHash);

/* Computes the record's next trigger time at `now` (local time) into next_trigger_time:
 * "YYYY-MM-DD HH:MM", or "N/A" for a once task whose run has passed. 0 or -1 (0x2A00). */
int VELMSchedTaskNextTriggerTime(PVELM_SCHED_TASK pTask, time_t now);

/* ---- Setters (record, value): 0, or -1 for a null record or text ---- */
int VELMSchedTaskSetOnce(PVELM_SCHED_TASK pTask);
int VELMSchedTaskSetDaily(PVELM_SCHED_TASK pTask);
int VELMSchedTaskSetWeekly(PVELM_SCHED_TASK pTask);
int VELMSchedTaskSetMonthly(PVELM_SCHED_TASK pTask);
int VELMSchedTaskSetYearly(PVELM_SCHED_TASK pTask);
/* Flags: the field becomes 1 when `flag` is exactly 1, else 0. */
int VELMSchedTaskSetEnabled(PVELM_SCHED_TASK pTask, int flag);
int VELMSchedTaskSetListable(PVELM_SCHED_TASK pTask, int flag);
int VELMSchedTaskSetCanEditName(PVELM_SCHED_TASK pTask, int flag);
int VELMSchedTaskSetCanEditOwner(PVELM_SCHED_TASK pTask, int flag);
int VELMSchedTaskSetSimpleEditForm(PVELM_SCHED_TASK pTask, int flag);
int VELMSchedTaskSetCanRunAppSameTime(PVELM_SCHED_TASK pTask, int flag);
int VELMSchedTaskSetCanRunTaskSameTime(PVELM_SCHED_TASK pTask, int flag);
int VELMSchedTaskSetCanRunFromUI(PVELM_SCHED_TASK pTask, int flag);
int VELMSchedTaskSetCanDeleteFromUI(PVELM_SCHED_TASK pTask, int flag);
int VELMSchedTaskSetCanEditFromUI(PVELM_SCHED_TASK pTask, int flag);
/* Numbers: stored without a range test (the crontab writer and the trigger time judge). */
int VELMSchedTaskSetOwner(PVELM_SCHED_TASK pTask, unsigned int value);
int VELMSchedTaskSetStartYear(PVELM_SCHED_TASK pTask, unsigned int value);
int VELMSchedTaskSetStartMonth(PVELM_SCHED_TASK pTask, unsigned int value);
int VELMSchedTaskSetStartDay(PVELM_SCHED_TASK pTask, unsigned int value);
int VELMSchedTaskSetRunHour(PVELM_SCHED_TASK pTask, unsigned int value);
int VELMSchedTaskSetRunMin(PVELM_SCHED_TASK pTask, unsigned int value);
int VELMSchedTaskSetRepeatHour(PVELM_SCHED_TASK pTask, unsigned int value);
int VELMSchedTaskSetLastWorkHour(PVELM_SCHED_TASK pTask, unsigned int value);
int VELMSchedTaskSetID(PVELM_SCHED_TASK pTask, int value);
int VELMSchedTaskSetBackend(PVELM_SCHED_TASK pTask, int value);
/* Texts: copied, cut to the field's capacity minus one. */
int VELMSchedTaskSetEditDialog(PVELM_SCHED_TASK pTask, const char* szVal);
int VELMSchedTaskSetEditForm(PVELM_SCHED_TASK pTask, const char* szVal);
int VELMSchedTaskSetName(PVELM_SCHED_TASK pTask, const char* szVal);
int VELMSchedTaskSetAppArgs(PVELM_SCHED_TASK pTask, const char* szVal);
int VELMSchedTaskSetAppName(PVELM_SCHED_TASK pTask, const char* szVal);
int VELMSchedTaskSetApp(PVELM_SCHED_TASK pTask, const char* szVal);
int VELMSchedTaskSetWeek(PVELM_SCHED_TASK pTask, const char* szVal);
int VELMSchedTaskSetCmd(PVELM_SCHED_TASK pTask, const char* szVal);
int VELMSchedTaskSetAction(PVELM_SCHED_TASK pTask, const char* szVal);

/* ---- Getters ---- */
/* Answers: 1 or 0 (0 also for a null record, which is logged with 0x0D00). */
int VELMSchedTaskIsOnce(const VELM_SCHED_TASK* pTask);
int VELMSchedTaskIsDaily(const VELM_SCHED_TASK* pTask);
int VELMSchedTaskIsWeekly(const VELM_SCHED_TASK* pTask);
int VELMSchedTaskIsMonthly(const VELM_SCHED_TASK* pTask);
int VELMSchedTaskIsYearly(const VELM_SCHED_TASK* pTask);
int VELMSchedTaskIsNew(const VELM_SCHED_TASK* pTask); /* id is -1 */
int VELMSchedTaskIsEnabled(const VELM_SCHED_TASK* pTask);
int VELMSchedTaskIsListable(const VELM_SCHED_TASK* pTask);
int VELMSchedTaskCanEditName(const VELM_SCHED_TASK* pTask);
int VELMSchedTaskCanEditOwner(const VELM_SCHED_TASK* pTask);
int VELMSchedTaskIsSimpleEditForm(const VELM_SCHED_TASK* pTask);
int VELMSchedTaskCanRunAppSameTime(const VELM_SCHED_TASK* pTask);
int VELMSchedTaskCanRunTaskSameTime(const VELM_SCHED_TASK* pTask);
int VELMSchedTaskCanRunFromUI(const VELM_SCHED_TASK* pTask);
int VELMSchedTaskCanDeleteFromUI(const VELM_SCHED_TASK* pTask);
int VELMSchedTaskCanEditFromUI(const VELM_SCHED_TASK* pTask);
/* Numbers (value pointer, record): 0 or -1. */
int VELMSchedTaskGetOwner(unsigned int* pVal, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetStartYear(unsigned int* pVal, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetStartMonth(unsigned int* pVal, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetStartDay(unsigned int* pVal, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetRunHour(unsigned int* pVal, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetRunMin(unsigned int* pVal, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetRepeatHour(unsigned int* pVal, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetLastWorkHour(unsigned int* pVal, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetID(int* pVal, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetBackend(int* pVal, const VELM_SCHED_TASK* pTask);
/* Texts (buffer, size, record): copied, cut to cbBuf - 1; 0 or -1. */
int VELMSchedTaskGetName(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetAppArgs(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetAppName(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetEditForm(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetEditDialog(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetApp(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetWeek(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetCmd(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetAction(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask);
int VELMSchedTaskGetNextTriggerTime(char* szBuf, int cbBuf, const VELM_SCHED_TASK* pTask);

/* ---- Backends ---- */

/* One backend: its id, its name and its operations (an absent operation is NULL). */
typedef struct _tag_VELM_SCHED_BACKEND_ {
    int id;
    const char* name;
    int (*sync)(void);                                /* apply the stored tasks (crontab): 0, -1 */
    int (*create)(PVELM_SCHED_TASK pTask);            /* store a new task, assign its id: 0, -1 */
    int (*edit)(PVELM_SCHED_TASK pTask);              /* store a changed task: 0, -1 */
    int (*del)(int id);                               /* remove a task: 0, -1 */
    int (*get_default)(PVELM_SCHED_TASK pTask);       /* defaults of a new task: 0, -1 */
    int (*owns_id)(int id);                           /* 1 when ids like this are the backend's */
    int (*get_by_id)(int id, PVELM_SCHED_TASK pTask); /* 1 found, 0 not found, -1 */
    int (*status)(int id, int* pStatus, char* szComment, int cbComment); /* 0, -1 */
    int (*list)(PVELM_SCHED_TASK* ppList); /* all tasks (prepended): count, or -1 */
} VELM_SCHED_BACKEND;

/* The registered backend with this id, or NULL (0x2000; the registry failing logs). */
const VELM_SCHED_BACKEND* VELMSchedBackendFind(int backendId);

/* The task runner that crontab lines start as root ("<runner> --run id=<id>"). Default
 * "/usr/velm/bin/velmschedtask", in a directory only root may write, installed by the
 * appliance's image (root's crontab never starts a program from a place others can write; the
 * former default "/tmp/velmschedtask" was one). Another absolute path without white space may
 * be set for the process (0, or -1 with 0x0D00). The crontab sync removes the lines of the
 * runner and of the former default, so crontabs written before are moved to the new path. */
const char* VELMSchedTaskRunnerGet(void);
int VELMSchedTaskRunnerSet(const char* szPath);

/* Schedule backend (-2): the tasks file and the crontab. */
int velmschedule_list(PVELM_SCHED_TASK* ppList);
int velmschedule_get_by_id(int id, PVELM_SCHED_TASK pTask);
int velmschedule_get_default(PVELM_SCHED_TASK pTask);
int velmschedule_create(PVELM_SCHED_TASK pTask);
int velmschedule_edit(PVELM_SCHED_TASK pTask);
int velmschedule_delete(int id);
/* Rewrites the crontab's task lines from the stored tasks (lines of a task that would make
 * cron reject the crontab are left out and logged) and makes cron reload: 0, -1. */
int velmschedule_sync(void);
/* Status of a task: 0 stored and enabled, 1 stored and disabled, 2 not stored; the comment
 * says the same in words, or why its crontab line is left out. 0, -1. */
int velmschedule_status(int id, int* pStatus, char* szComment, int cbComment);

/* Power backend (-3): "/etc/power_sched.conf". Ids are 6xxxxxxx (power on) and 7xxxxxxx
 * (power off), encoding the week days and the time of day. */
int velmautopower_owns_id(int id);
int velmautopower_list(PVELM_SCHED_TASK* ppList);
int velmautopower_get_by_id(int id, PVELM_SCHED_TASK pTask);
int velmautopower_get_default(PVELM_SCHED_TASK pTask);
int velmautopower_create(PVELM_SCHED_TASK pTask);
int velmautopower_edit(PVELM_SCHED_TASK pTask);
int velmautopower_delete(int id);

#ifdef __cplusplus
}
#endif

#endif
