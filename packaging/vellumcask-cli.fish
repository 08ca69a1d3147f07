# fish completion for vellumcask-cli: its commands, each command's options (the
# same lists as the bash completion's, checked against the tool's own help by
# tests/packaging/tst_completions), the record types after --type, and key
# files for the file argument.

set -l commands create info list show search export import add edit rm passwd repair convert clip generate help

complete -c vellumcask-cli -f
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'print the usage'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -s V -s v -l version -d 'print the version'

complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a create -d 'make a new empty key file'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a info -d 'size, type, record count and whether it has a password'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'the records in file order'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a show -d 'one record'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a search -d 'the records whose fields hold a text'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a export -d 'the records as CSV text'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a import -d 'append the records of a CSV text file'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a add -d 'append a record'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a edit -d 'change a record'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a rm -d 'delete records'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a passwd -d 'set, change or remove the key password'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a repair -d 'cut off the cut-off piece of a record'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a convert -d 'the records into a new file of either type'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a clip -d 'put a field of a record on the clipboard'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a generate -d 'print generated passwords'
complete -c vellumcask-cli -n "not __fish_seen_subcommand_from $commands" -a help -d 'describe a command'
complete -c vellumcask-cli -n "__fish_seen_subcommand_from help" -a "$commands"

# Key files and text files as arguments.
complete -c vellumcask-cli -n "__fish_seen_subcommand_from create info list show search export import add edit rm passwd repair convert clip" -F

# Each command's options. Every command that reads a key password takes
# --password-file too.
complete -c vellumcask-cli -n '__fish_seen_subcommand_from create convert' -l force -d 'write over an existing file'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from info list show search add edit' -s j -l json -d 'JSON'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from list search' -l show-passwords -d 'passwords in clear'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from show' -l show-password -d 'the password in clear'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from search clip' -l field -x -a 'password account title url notes' -d 'the field'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from search' -l case -d 'match case'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from export' -l utf8 -d 'UTF-8 text'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from export' -l format -x -a 'own keepassxc' -d 'the columns'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from import' -l dates -d 'the times from the file'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from import' -l from -x -a 'own keepassxc keepassxc9 chrome firefox bitwarden' -d 'the file format'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from add edit' -s t -l title -x -d 'title'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from add edit' -s a -l account -x -d 'account'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from add edit' -s u -l url -x -d 'web address'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from add edit' -s n -l notes -x -d 'notes'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from add edit' -s T -l type -x -a '0 1 2 3 4 5 文件文档 网站信息 E-Mail 腾讯QQ 银行卡 其它密码' -d 'record type'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from add edit' -l generate -d 'generate the password'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from add edit' -l print -d 'print the generated password'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from edit' -s p -l password -d 'a new password'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from clip' -l seconds -x -d 'seconds on the clipboard'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from clip' -l primary -d 'the primary selection too'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from generate' -s l -l length -x -d 'length'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from generate' -s U -l upper -d 'capital letters'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from generate' -s L -l lower -d 'small letters'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from generate' -s D -l digits -d 'digits'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from generate' -s S -l symbols -d 'symbols'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from generate' -l no-ambiguous -d 'no look-alike characters'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from generate' -l pin -d 'digits only'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from generate' -s c -l count -x -d 'how many'
complete -c vellumcask-cli -n '__fish_seen_subcommand_from list show search export import add edit rm passwd repair clip convert' -l password-file -r -F -d 'the key password from the first line of a file'
