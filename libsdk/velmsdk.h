/* velmsdk.h: the public C interface of the device library used by the updater.
 * Grouped by family in the headers below. */
#ifndef VELMSDK_H
#define VELMSDK_H

#include "velm_volume.h"   /* volume and file-system queries, boot-device test */
#include "velm_mtd.h"      /* MTD partitions and the FIS directory */
#include "velm_bootlock.h" /* the boot device's mount under the boot lock */
#include "velm_encoding.h" /* Base64 */
#include "velm_crypt.h"    /* the byte cipher of stored passwords */
#include "velm_ddns.h"     /* dynamic DNS accounts */

#endif
