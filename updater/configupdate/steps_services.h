// steps_services.h: migration steps of the services' configuration files (web server, PHP,
// time zone, dynamic DNS, VPN client, IPsec, firewall services, mail server backup,
// add-on start-up scripts, login profiles). Each takes nothing and returns 0, or -1 where
// its module says it can fail; each logs its own failures.
#pragma once

int UpdateUnlinkManUtil();
int UpdateUnlinkOldPHPConf();
int UpdateZoneInfo();
int UpdateSSLInterCert();
int UpdateApacheAltPortConf();
int UpdateRcScripts();
int UpdateMailConfBackup();
int UpdateDDNSHeartbeat();
int UpdateTftpFirewallService();
int UpdateDDNSConfDNSPod();
int UpdateIpsecPaths();
int UpdateOpenvpnClientPlugin();
int UpdateProfile();
