/* velm_smb.h: SMB settings of the file service: the advanced settings of "[global]" in
 * "/usr/velm/etc/smbinfo.conf", and the Windows-domain membership as "[global]" of
 * "/usr/velm/etc/smb.conf" states it. Both files are sectioned files whose entries are
 * written as "\t%s=%s\n". */
#ifndef VELM_SMB_H
#define VELM_SMB_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_SMB_CONF "/usr/velm/etc/smb.conf"
#define VELM_SMBINFO_CONF "/usr/velm/etc/smbinfo.conf"

/* The domain-related group of the advanced settings (keys of [global] of smbinfo.conf). */
typedef struct _tag_VELMSMBINFO_ {
    char enableNt4Enum[16];        /* "enable nt4 enum" */
    char serverSigning[16];        /* "server signing" */
    char advancedDomainOption[64]; /* "advanced_domain_option" */
    char registerNic[1024];        /* "register nic": interface names separated by "," */
    char winbindExpandGroups[16];  /* "winbind expand groups" */
} VELMSMBINFO;

/* Save modes of VELMSmbInfoSet. */
#define VELM_SMBINFO_DOMAIN 0x1 /* write back only the domain-related group above */

/* Reads the settings; a key that is absent, a missing file or a file without [global] read
 * as empty values. A value longer than its field is cut. 0, or -1 when the file cannot be
 * read. */
int VELMSmbInfoGet(VELMSMBINFO* info);
/* Writes the group that `mode` selects into [global] of smbinfo.conf in one atomic rewrite
 * (other keys and sections stay): a key is written when it has a value or is present in the
 * file. 0, or -1 (0x0D00 unknown mode or a value with a line break). */
int VELMSmbInfoSet(const VELMSMBINFO* info, int mode);

/* Domain membership. */
#define VELM_WIN_MODE_WORKGROUP 0 /* "security" other than "domain" and "ads" */
#define VELM_WIN_MODE_DOMAIN 1    /* "security = domain" (NT4 domain) */
#define VELM_WIN_MODE_ADS 2       /* "security = ads" (Active Directory) */

typedef struct _tag_VELMWININFO_ {
    int mode;       /* VELM_WIN_MODE_* */
    char name[256]; /* ads: "realm" (else "workgroup"); otherwise "workgroup" */
} VELMWININFO;

/* Reads the membership from [global] of smb.conf: 0, or -1 when the file or its [global]
 * section cannot be read. */
int VELMWinQuery(VELMWININFO* info);

/* Changes the membership. Only leaving a domain is done here: VELM_WIN_MODE_WORKGROUP
 * rewrites [global] of smb.conf with "security" = "user", "workgroup" = `name` and no
 * "realm"; user and password are not needed for it. Joining a domain needs the domain's
 * servers and records 0x0D00. 0, or -1. */
int VELMWinJoin(int mode, const char* name, const char* user, const char* password);

#ifdef __cplusplus
}
#endif
#endif
