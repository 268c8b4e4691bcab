# Sourced by the scripts that time their steps. cpuSoFar sets cpu to the
# whole seconds of CPU, user and system, of every process this shell has
# waited for so far (its children's times in /proc, as `times` prints them).
cpuSoFar() {
    read -r stat </proc/$$/stat
    # The fields after the command's name, which may hold blanks: cutime
    # and cstime are the 16th and 17th of the line.
    set -- ${stat##*) }
    cpu=$(((${14} + ${15}) / $(getconf CLK_TCK)))
}
