#pragma once

#include "window/run/run_window.h"

/// Asks systemd-logind on the system bus for an ordinary power-off, without waiting for
/// or reporting its outcome.
class LogindShutdown : public quendrix::ShutdownService {
public:
    void requestShutdown() override;
};
