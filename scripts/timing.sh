# Sourced by the scripts that time their steps. startClock notes the time
# and the CPU so far; sinceClock prints "N s, M s of CPU" since then. The
# CPU is the user and system time of every process this shell has waited
# for (its children's times in /proc, as `times` prints them), which a
# command substitution reads as well, since $$ stays this shell there.
cpuSoFar() {
    read -r stat </proc/$$/stat
    # The fields after the command's name, which may hold blanks: cutime
    # and cstime are the 16th and 17th of the line.
    set -- ${stat##*) }
    cpu=$(((${14} + ${15}) / $(getconf CLK_TCK)))
}
startClock() {
    started=$(date +%s)
    cpuSoFar
    cpuBefore=$cpu
}
sinceClock() {
    cpuSoFar
    echo "$(($(date +%s) - started)) s, $((cpu - cpuBefore)) s of CPU"
}
