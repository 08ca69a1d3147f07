/*
 * Maps the window's state to the allowed edit commands; with no file open, every flag stays false
 * and copyType and select stay unset.
 */
#include "core/editcommands.h"

namespace vc {

EditCommands DecideEditCommands(bool fileOpen, bool hasRows, bool anySelected, bool hasCurrentRow) {
    EditCommands c;
    if (!fileOpen) return c;
    c.find = hasRows;
    // Adding needs only an open file, even when the list is empty.
    c.add = true;
    c.edit = hasCurrentRow;
    c.remove = anySelected;
    c.copyList = anySelected;
    c.copyType = anySelected;
    c.select = hasRows;
    return c;
}

}  // namespace vc
