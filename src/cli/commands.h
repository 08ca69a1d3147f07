#pragma once
// The tool's commands, each in a file of its own (cmd_NAME.cpp) with its help
// text; main() looks them up by name.

#include "cli/lang.h"

#include <QStringList>

namespace vc::cli {

struct Command {
    const char *name;
    Words help;  // what 'vellumcask-cli NAME --help' prints
    // Runs the command on its arguments (those after its name); the exit
    // status. Throws UsageError for a wrong command line.
    int (*run)(const QStringList &args);
};

extern const Command CreateCommand;
extern const Command InfoCommand;
extern const Command ListCommand;
extern const Command ExportCommand;
extern const Command ImportCommand;
extern const Command AddCommand;
extern const Command EditCommand;
extern const Command RmCommand;
extern const Command RepairCommand;
extern const Command PasswdCommand;
extern const Command GenerateCommand;
extern const Command ClipCommand;
extern const Command ConvertCommand;
extern const Command ShowCommand;
extern const Command SearchCommand;

}  // namespace vc::cli
