#pragma once
// What the command-line tool says when a command fails or warns, and the exit
// status each result of the store gives.

#include "platform/outputfile.h"
#include "store/result.h"

#include <QString>
#include <string>

namespace vc::cli {

// The tool's exit statuses (ExitCodeFor gives the one of each store result).
constexpr int ExitOk = 0;
constexpr int ExitNotAKeyFile = 1;
constexpr int ExitDamaged = 2;  // also: a file that ends in a cut-off piece, for a write
constexpr int ExitWrongPassword = 3;
constexpr int ExitCancelled = 4;  // no password given
constexpr int ExitNotFound = 5;
constexpr int ExitTooLarge = 6;
constexpr int ExitFailure = 7;
constexpr int ExitBusy = 8;
constexpr int ExitChanged = 9;
constexpr int ExitNotFlushed = 10;
constexpr int ExitUsage = 64;

extern std::string g_command;  // the operation every error names
extern QString g_path;         // and the file it names

// Prints an error: the tool and its operation, the message, and the file on the
// next line (as the window's messages show it), in the file name's own bytes.
int report(int exitCode, const QString &message);

// Prints a warning as report() prints an error, for a command that goes on.
void warn(const QString &message);

// The system's words for systemError (an errno) when it gave a reason, else ours.
int reportFailure(const QString &message, int systemError);

// The exit status a result of the store gives.
int ExitCodeFor(StoreCode code);

// The message for a result of opening a key file and the exit status it gives.
int reportOpenResult(StoreResult rc);

// The message for a result of a write and the exit status it gives; notFound
// names the operation for a key file that is gone. after, when given, follows
// the message (what was done before the write failed).
int reportWriteResult(StoreResult rc, const QString &notFound, const QString &after = {});

// Resolves an output path once, before anything is asked for, and refuses a
// folder, a FIFO or a device there (notRegularHint follows the message for
// the latter). 0, or the exit status of what was reported.
int resolveOutput(OutputLocation &output, const QString &path, const QString &notRegularHint = {});
// The refusal part of it, for an output resolved already.
int refuseOutputKind(const OutputLocation &output, const QString &notRegularHint = {});

// An output whose name no longer names what it named when it was resolved
// (the write left both files as they were): a folder, a FIFO or a device
// there now gets the same words as when given directly, anything else
// MsgOutputChanged and ExitChanged.
int reportOutputChanged(const OutputLocation &output, const QString &notRegularHint = {});

}  // namespace vc::cli
