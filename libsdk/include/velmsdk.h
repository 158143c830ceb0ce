/* velmsdk.h: the public C interface of the device library used by the updater.
 * Grouped by family in the headers below. */
#ifndef VELMSDK_H
#define VELMSDK_H

#include "velm_volume.h"   /* volume and file-system queries, boot-device test */
#include "velm_mtd.h"      /* MTD partitions and the FIS directory */
#include "velm_bootlock.h" /* the boot device's mount under the boot lock */
#include "velm_encoding.h" /* Base64 */
#include "velm_event.h"    /* event text catalogue */
#include "velm_lunbkp.h"   /* LUN backup tasks */
#include "velm_disk.h"     /* disk names: internal, expansion unit, eSATA */
#include "velm_ntp.h"      /* line edits of ntp.conf */
#include "velm_crypt.h"    /* the byte cipher of stored passwords */
#include "velm_ddns.h"     /* dynamic DNS accounts */
#include "velm_schedule.h" /* crontab schedules */
#include "velm_share.h"    /* shared folders, their database and recycle bins */
#include "velm_net.h"      /* interfaces, addresses, DNS servers, bridge and DHCP files */
#include "velm_nsswitch.h" /* name-service switch */
#include "velm_smb.h"      /* SMB advanced settings, Windows-domain membership */
#include "velm_firewall.h" /* firewall service definitions */
#include "velm_zone.h"     /* time zone */

#endif
