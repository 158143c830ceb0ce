// steps_services.h: migration steps of the services' configuration files (web server, PHP,
// time zone, dynamic DNS, VPN client, IPsec, firewall services, mail server backup,
// add-on start-up scripts, login profiles). Each takes nothing and returns 0, or -1 where
// its module says it can fail; each logs its own failures.
#pragma once

#include "configupdate.h"

int UpdateUnlinkManUtil(const StepEnv& env);
int UpdateUnlinkOldPHPConf(const StepEnv& env);
int UpdateZoneInfo(const StepEnv& env);
int UpdateSSLInterCert(const StepEnv& env);
int UpdateApacheAltPortConf(const StepEnv& env);
int UpdateRcScripts(const StepEnv& env);
int UpdateMailConfBackup(const StepEnv& env);
int UpdateDDNSHeartbeat(const StepEnv& env);
int UpdateTftpFirewallService(const StepEnv& env);
int UpdateDDNSConfDNSPod(const StepEnv& env);
int UpdateIpsecPaths(const StepEnv& env);
int UpdateOpenvpnClientPlugin(const StepEnv& env);
int UpdateProfile(const StepEnv& env);
