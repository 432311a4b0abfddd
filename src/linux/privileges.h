// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Whether the process may be granted I/O ports (CAP_SYS_RAWIO in its effective set).
bool PossedeAccesPorts();

// Returns to the real user and group and drops every capability; the port permission already
// granted survives. False when any of it could not be done.
bool AbandonnerPrivileges();
