/* velm_zone.h: the appliance's time zone. The configured zone is the setting "timezone" of
 * "/etc/velminfo.conf", a name of the system's zone data ("Europe/Berlin"). Setting a zone
 * installs a copy of its zone file as "/etc/localtime" (for the C library and zdump) and
 * writes its POSIX rule as the one line of "/etc/TZ" (for programs that take the rule from
 * the TZ variable). A copy rather than a link, so that the zone data of a new firmware take
 * effect only when the zone is set again. */
#ifndef VELM_ZONE_H
#define VELM_ZONE_H

#ifdef __cplusplus
extern "C" {
#endif

/* The zone data: one TZif file per zone name below this directory. */
#define VELM_ZONE_DATA_DIR "/usr/share/zoneinfo"

/* zone_get: copies the configured zone name into `buffer`. 0; or -1 with 0x0100 when the
 * name does not fit, `*needed` (when given) then holds the size needed including the
 * terminator; -1 with 0x2000 when no zone is configured, or another code when the settings
 * cannot be read. */
int VELMZoneGet(char* buffer, int size, int* needed);

/* zone_set: sets the zone `name`: checks it against the zone data (a relative name without
 * "." or ".." components naming a TZif file with a POSIX rule), installs "/etc/localtime"
 * and "/etc/TZ" by atomic rewrites (mode 0644) and stores the name as the setting when it
 * differs. 0, or -1 (0x0D00 for a name that is not a zone, else the failing write's code). */
int VELMZoneSet(const char* name);

/* zone_rule_get: copies the POSIX rule of a TZif file (version 2 or later, from its footer)
 * into `buffer`: the rule's length, or -1 (0x0900 unreadable, 0x0D00 not a TZif file or
 * without a rule, 0x0100 when the rule does not fit). */
int VELMZoneRuleGet(const char* zoneFile, char* buffer, int size);

#ifdef __cplusplus
}
#endif

#endif
