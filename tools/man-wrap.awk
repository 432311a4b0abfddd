# Splits a man page's text lines longer than 80 bytes at spaces, where roff reads a line end as
# the space it replaces, and drops trailing blanks; requests, no-fill blocks and tables are
# not split. Run in the C locale, so that a length is in bytes.

# A line's length as mandoc counts it: a character beyond ASCII (two bytes here) as its escape,
# \[u00E9], of eight.
function width(text,    copy) {
    copy = text
    return length(text) + 3 * gsub(/[\200-\377]/, "", copy)
}
function breakable(line, i,    before, after) {
    before = substr(line, i - 1, 1)
    after = substr(line, i + 1, 1)
    # Not after a sentence's end (roff would widen it), an escape or a blank; not before what
    # would make the next line a control line, or a blank.
    return before !~ /[.?!)"'\]*\\ ]/ && after !~ /[.' ]/ && after != ""
}
/^\.(nf|EX|TS)/ { keep = 1 }
/^\.(fi|EE|TE)/ { keep = 0 }
# A request's trailing blanks mean nothing but in a string's definition.
/^[.']/ && !/^[.'][ \t]*[da]s[ \t]/ { sub(/[ \t]+$/, "") }
/^[.']/ || keep { print; next }
{
    line = $0
    sub(/[ \t]+$/, "", line)
    while (width(line) > 80) {
        cut = 0
        for (i = length(line); i > 1; i--)
            if (substr(line, i, 1) == " " && breakable(line, i) && width(substr(line, 1, i - 1)) <= 80) {
                cut = i
                break
            }
        if (!cut)
            break
        print substr(line, 1, cut - 1)
        line = substr(line, cut + 1)
    }
    print line
}
