#!/usr/bin/env bash
# Reads scalelink.dll with objdump and fails unless
# - its export directory names the module "scalelink.dll" and exports exactly the five plain
#   names at ordinals 1-5;
# - on i686, every return of each export removes its own arguments (ret $N, N = 4 bytes per
#   argument) and the .def's stdcall decorations give the same sizes;
# - it imports only system DLLs;
# - the C caller built against the import library imports the five plain names from it.
#   check_dll.sh OBJDUMP DLL DEF CALLER POINTER_SIZE
set -euo pipefail
objdump=$1 dll=$2 def=$3 caller=$4 pointer_size=$5
fail() { echo "check_dll: $*" >&2; exit 1; }

# Name, ordinal and argument count of each export.
expected=(F_DibCtrl:1:4 F_Ctrl:2:2 F_Describe:3:7 F_DesSend:4:6 F_Send:5:14)

headers=$("$objdump" -p "$dll")
exports=$(sed -n '/^The Export Tables/,/^PE File Base Relocations/p' <<<"$headers")
[ -n "$exports" ] || fail "no export table"
grep -qE '^Name[[:space:]]+[0-9a-f]+ scalelink\.dll$' <<<"$exports" || fail "module name is not scalelink.dll"
base=$(awk '/^Ordinal Base/ {print $3}' <<<"$exports")
image_base=$((16#$(awk '/^ImageBase/ {print $2}' <<<"$headers")))

# [index] name, after the "[Ordinal/Name Pointer] Table" line; index + base is the ordinal.
names=$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$exports" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*\([0-9]*\)\] \(.*\)$/\1 \2/p')
[ "$(wc -l <<<"$names")" -eq ${#expected[@]} ] || fail "exports: $(tr '\n' ' ' <<<"$names")"

for entry in "${expected[@]}"; do
  IFS=: read -r name ordinal args <<<"$entry"
  index=$(awk -v n="$name" '$2 == n {print $1}' <<<"$names")
  [ -n "$index" ] || fail "$name is not exported"
  [ $((index + base)) -eq "$ordinal" ] || fail "$name has ordinal $((index + base)), not $ordinal"
  rva=$(awk -v i="$index" '$1 == "[" && $2 == i"]" {print $5}' \
    <<<"$(sed -n '/^Export Address Table -- Ordinal Base/,/^$/p' <<<"$exports")")
  [ -n "$rva" ] || fail "$name has no address"
  bytes=$((4 * args))
  grep -qE "^[[:space:]]*$name@$bytes[[:space:]]+@$ordinal([[:space:]]|\$)" "$def" ||
    fail "$def does not give $name@$bytes @$ordinal"
  line="$name @$ordinal"

  if [ "$pointer_size" = 4 ]; then
    # The function at the exported address, up to the next symbol, and its cold part.
    start=$((image_base + 16#$rva))
    body=$("$objdump" -d --no-show-raw-insn --start-address=$start --stop-address=$((start + 0x2000)) "$dll" |
      awk '/^[0-9a-f]+ <.*>:$/ {n++} n == 1')
    symbol=$(sed -n '1s/^[0-9a-f]* <\(.*\)>:$/\1/p' <<<"$body")
    [ "$symbol" = "_$name@$bytes" ] || fail "$name's address holds $symbol, not _$name@$bytes"
    cold=$("$objdump" -d --no-show-raw-insn --disassemble="$symbol.cold" "$dll" | sed -n '/^[0-9a-f]* <.*>:$/,$p')
    rets=$(printf '%s\n%s\n' "$body" "$cold" | grep -oE '\bret[lw]?\b.*$' | sed 's/[[:space:]]\+/ /g' | sort -u)
    [ -n "$rets" ] || fail "$name has no return"
    [ "$rets" = "ret \$0x$(printf '%x' $bytes)" ] || fail "$name returns with '$(tr '\n' ';' <<<"$rets")', expected ret \$0x$(printf '%x' $bytes)"
    line+=" ret \$$bytes"
  fi
  echo "$line"
done

# System DLLs only: no runtime DLL of the compiler beside the program.
while read -r import; do
  case "${import,,}" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | ntdll.dll | api-ms-win-*) ;;
    *) fail "imports $import" ;;
  esac
  echo "imports $import"
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")

# The caller imports each plain name from scalelink.dll (the import library's decorated
# symbols were turned into the plain import names).
imported=$("$objdump" -p "$caller" | sed -n '/DLL Name: scalelink\.dll/,/^$/p' |
  awk 'NR > 2 && NF >= 3 {print $3}' | sort | tr '\n' ' ')
[ "$imported" = "F_Ctrl F_DesSend F_Describe F_DibCtrl F_Send " ] ||
  fail "the caller imports '$imported' from scalelink.dll"
echo "caller imports $imported"
