#pragma once
// Which commands of the 编辑 menu (and the list's popup menu) may run, decided
// from the window's state alone; the window only applies it to its entries.

#include <optional>

namespace vc {

struct EditCommands {
    bool find = false;      // 搜索
    bool add = false;       // 添加密码
    bool edit = false;      // 编辑密码
    bool remove = false;    // 删除密码
    bool copyList = false;  // 复制列表
    // Not set: the entries keep the state they have (with no file open they
    // are left as the close made them).
    std::optional<bool> copyType;  // 复制 … (each column)
    std::optional<bool> select;    // 全选, 反选
    friend bool operator==(const EditCommands &, const EditCommands &) = default;
};

// fileOpen: a key file is open; hasRows: the list has rows; anySelected: some
// row is selected; hasCurrentRow: the list has a current row.
EditCommands DecideEditCommands(bool fileOpen, bool hasRows, bool anySelected, bool hasCurrentRow);

}  // namespace vc
