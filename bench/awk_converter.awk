# The converter an operator would write in plain awk, kept as the peer that the
# benchmarks time fbf2csv against. For valid input it makes the same bytes:
#   mawk -v tz=-5 -f bench/awk_converter.awk R1.DAT > R1.csv
# tz is the readings' offset from UTC in whole hours (default -5).
# It does not check the read timestamp: an invalid one comes out garbled.

BEGIN {
  FS = "|"
  ORS = "\r\n"
  if (tz == "") tz = -5
  tz = tz + 0
  if (tz == 0) zone = "Z"
  else zone = sprintf("%s%02d:00", tz < 0 ? "-" : "+", tz < 0 ? -tz : tz)
  print "metername,serialnumber,deviceid,datetime,multiplier,sumforwardactive," \
        "sumreverseactive,sumforwardreactive,sumreversereactive,meterstate"
}

# Spaces off both ends.
function trim(s) {
  sub(/^ +/, "", s)
  sub(/ +$/, "", s)
  return s
}

# Quotes a value that holds a comma, a double quote, CR or LF, or that begins
# with white space; inside the quotes a double quote is doubled and a CR dropped.
function csv(s) {
  if (s ~ /[,"\r\n]/ || s ~ /^[ \t\n\v\f\r]/ || s == "\\.") {
    gsub(/"/, "\"\"", s)
    gsub(/\r/, "", s)
    return "\"" s "\""
  }
  return s
}

/^RD/ {
  # Only the last field of the line can carry the CR of a CR LF line end.
  value = $12
  if (NF == 12) sub(/\r$/, "", value)
  # MM-DD-YYYY hh:mm:ss[.fraction], one or more spaces before the hour.
  stamp = trim($6)
  split(stamp, part, / +/)
  split(part[2], clock, ":")
  hour = length(clock[1]) == 1 ? "0" clock[1] : clock[1]
  datetime = substr(part[1], 7, 4) "-" substr(part[1], 1, 2) "-" substr(part[1], 4, 2) \
             "T" hour ":" clock[2] ":" substr(clock[3], 1, 2) zone
  print "," csv(trim($9)) ",," datetime ",1.0," csv(trim(value)) ",0,0,0,"
}
