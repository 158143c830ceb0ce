/* velm_firewall.h: the firewall's service definitions. Each service file
 * ("<dir>/<file>.sc") is a sectioned file with one section per service, named by the
 * service id; the firewall's user interface lists the services it finds there. Every value
 * is stored in double quotes:
 *
 *   [TFTP]
 *   title="TFTP"
 *   title_key="firewall:firewall_service_opt_tftp"
 *   desc="TFTP"
 *   desc_key="firewall:firewall_service_desc_tftp"
 *   port_forward="yes"
 *   dst.ports="69/udp"
 *
 * dst.ports is a comma-separated list of "PORT" or "FIRST:LAST" followed by "/tcp", "/udp"
 * or "/all" (both). */
#ifndef VELM_FIREWALL_H
#define VELM_FIREWALL_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_FW_PROTO_TCP 0x1
#define VELM_FW_PROTO_UDP 0x2
#define VELM_FW_PROTO_ALL (VELM_FW_PROTO_TCP | VELM_FW_PROTO_UDP)

/* One destination port or port range. */
typedef struct _tag_VELM_FW_PORT_ {
    int first;    /* 1..65535 */
    int last;     /* first..65535; 0 means the single port `first` */
    int protocol; /* VELM_FW_PROTO_* */
} VELM_FW_PORT;

/* One service definition. The title and description are shown as they are unless the
 * interface finds a translation under "<section>:<key>" of its string catalogue. */
typedef struct _tag_VELM_FW_SERVICE_ {
    const char* id; /* section name: letters, digits, '_', '-', '.' */
    const char* title;
    const char* titleSection;
    const char* titleKey;
    const char* desc;
    const char* descSection;
    const char* descKey;
    int portForward; /* non-zero: the service may be used in port forwarding rules */
    const VELM_FW_PORT* dstPorts;
    int dstPortCount; /* at least 1 */
} VELM_FW_SERVICE;

/* firewall_port_compose: writes the dst.ports text of `count` ports into `buffer`. The
 * length of the text, or -1 (0x0D00 for a bad port or protocol, 0x0100 when it does not
 * fit). */
int VELMFirewallPortCompose(const VELM_FW_PORT* ports, int count, char* buffer, int size);

/* firewall_service_set: stores `service` as the section of its id in "<dir>/<file>" (the file
 * name given with its ".sc"), replacing the section when the file has one, appending it
 * otherwise; a missing file is created with mode 0644. The rewrite is atomic. 0, or -1 with
 * errno set and the error state (0x0D00 for a bad service or file name). */
int VELMFirewallServiceSet(const char* dir, const char* file, const VELM_FW_SERVICE* service);

#ifdef __cplusplus
}
#endif

#endif
