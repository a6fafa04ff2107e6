# Shell helpers of the load scripts (sourced).

# median FORMAT VALUE...: the median of the values, printed with FORMAT.
median() {
  local fmt=$1
  shift
  printf '%s\n' "$@" | sort -n |
    awk -v fmt="$fmt" '{v[NR] = $1} END {if (NR) printf fmt, (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2)}'
}
