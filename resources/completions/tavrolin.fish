# fish completion for tavrolin
set -l commands list search batch verify help

complete -c tavrolin -f
complete -c tavrolin -n "not __fish_seen_subcommand_from $commands" -a list -d 'List the embedded waves'
complete -c tavrolin -n "not __fish_seen_subcommand_from $commands" -a search -d 'Extract the waves of data files'
complete -c tavrolin -n "not __fish_seen_subcommand_from $commands" -a batch -d 'Extract the files a settings file lists'
complete -c tavrolin -n "not __fish_seen_subcommand_from $commands" -a verify -d 'Check the outputs a report names'
complete -c tavrolin -n "not __fish_seen_subcommand_from $commands" -a help -d 'Show the usage'
complete -c tavrolin -n "not __fish_seen_subcommand_from $commands" -s h -l help -d 'Show the usage'
complete -c tavrolin -n "not __fish_seen_subcommand_from $commands" -s V -l version -d 'Show the version and the licence'

complete -c tavrolin -n "__fish_seen_subcommand_from list search batch verify" -s h -l help -d 'Show the usage of the command'
complete -c tavrolin -n "__fish_seen_subcommand_from list search batch verify" -F
complete -c tavrolin -n "__fish_seen_subcommand_from list search" -a - -d 'Read standard input as a stream'
complete -c tavrolin -n "__fish_seen_subcommand_from list" -l json -d 'Print one JSON document'
complete -c tavrolin -n "__fish_seen_subcommand_from list search batch" -l thorough -d 'Look at every offset, judge each start by its chunks'
complete -c tavrolin -n "__fish_seen_subcommand_from search batch" -l report -r -d 'Write a record per wave (.jsonl, .csv or .html)'
complete -c tavrolin -n "__fish_seen_subcommand_from search batch" -s o -l output -x -a '(__fish_complete_directories)' -d 'The output folder'
complete -c tavrolin -n "__fish_seen_subcommand_from search batch" -s n -l no-clobber -d 'Never replace an existing file'
complete -c tavrolin -n "__fish_seen_subcommand_from search batch" -s q -l quiet -d 'Do not print the files written'
complete -c tavrolin -n "__fish_seen_subcommand_from list search batch" -l threads -x -a '1 2 4 8' -d 'The threads that search a data file'
complete -c tavrolin -n "__fish_seen_subcommand_from list search batch" -l skip-unreadable -d 'Read on past bytes the medium cannot give'
complete -c tavrolin -n "__fish_seen_subcommand_from list search batch" -l bad-map -r -d 'Write the unreadable ranges as a ddrescue map file'
complete -c tavrolin -n "__fish_seen_subcommand_from batch" -l drive -x -a 'Q: D: E: F:' -d 'The drive the entries lie on'
complete -c tavrolin -n "__fish_seen_subcommand_from batch" -l root -x -a '(__fish_complete_directories)' -d 'The folder that stands for the drive'
complete -c tavrolin -n "__fish_seen_subcommand_from verify" -l data -d 'Also compare each output with its data file'
complete -c tavrolin -n "__fish_seen_subcommand_from help" -a 'list search batch verify'
