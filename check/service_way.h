// The way the check takes, as the service's controller takes it: the check's
// own HALVORY_BACKEND when it is set; else the last HALVORY_BACKEND= line of
// /etc/default/halvory, which the unit reads as its EnvironmentFile=, read as
// halvory-generator reads it (the file is read, never run); else the
// controller's own rule for an unset variable (halvory-backend's answer). So
// a kernel-way system is checked through the kernel's drivers, and the check
// never takes the other way beside a running controller.
#pragma once

// The file that the unit and halvory-generator read.
constexpr char service_defaults_path[] = "/etc/default/halvory";

// The value of the last HALVORY_BACKEND= line of text, in value (cut to
// size): leading blanks allowed, one quote around the value dropped, the
// value up to a quote or a blank. False when text has no such line.
bool last_backend_setting(const char* text, char* value, unsigned long size);

// Sets HALVORY_BACKEND for the rest of the check from the service's file when
// it is not set; returns where the way came from: "the environment",
// service_defaults_path or "" (the controller's rule for an unset variable).
const char* take_service_way();
