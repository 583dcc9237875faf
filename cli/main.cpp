#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>

#include "cli/command.h"

namespace {

std::atomic<int> stopSignal{0};

extern "C" void askToStop(int signal) { stopSignal.store(signal); }

}  // namespace

int main(int argc, char* argv[])
{
    // SIGINT (Ctrl+C) and SIGTERM (a batch system's notice) stop the search between two tasks'
    // journal lines; a file-size limit fails a write instead of ending the program.
    struct sigaction action {};
    action.sa_handler = askToStop;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGXFSZ, SIG_IGN);

    quendrix::cli::CommandContext context;
    context.errIsTerminal = isatty(fileno(stderr)) != 0;
    context.stopSignal = &stopSignal;
    return quendrix::cli::runCommand(argc, argv, context);
}
