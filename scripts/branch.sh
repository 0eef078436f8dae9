# The branch server's folder as the demo and the load run set it up: the
# program alone with its layout files, the settings pointing at the head
# office's PORT, a branch database set up for chain-wide stored-value cards, its
# registry file, and private runtime folders. Sourced; exports what cardbridge reads.
#   cb_make_branch WORK BUILD PORT      (the folder is WORK/branch)
cb_make_branch() {
  local work=$1 build=$2 port=$3
  mkdir -p "$work/branch"
  cp "$build/cardbridge/server/cardbridge" "$build/cardbridge/server/pos_czk.adtg" \
     "$build/cardbridge/server/pos_hyk.adtg" "$work/branch/"
  printf '[VuvUza]\r\nHost=\r\nWebName=VuvUza\r\nWebPort=%s\r\nTimerInterval=300000\r\n' "$port" \
    >"$work/branch/VuvUza.ini"
  sqlite3 "$work/branch.db" <<'SQL'
CREATE TABLE xt_xx (vd_sys_var_id VARCHAR(40), vd_sys_var_value VARCHAR(200));
INSERT INTO xt_xx VALUES ('g_branch_no', '001'), ('czk_mode', '2');
SQL
  export CARDBRIDGE_REGISTRY="$work/registry.reg"
  printf 'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\morvel]\r\n"Connection"="Driver=SQLite3;Database=%s"\r\n' \
    "$work/branch.db" >"$CARDBRIDGE_REGISTRY"
  export XDG_RUNTIME_DIR="$work/run" XDG_DATA_HOME="$work/share"
  mkdir -p "$XDG_RUNTIME_DIR" "$XDG_DATA_HOME"
  chmod 700 "$XDG_RUNTIME_DIR"
}
