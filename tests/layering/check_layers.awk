# Reads a list of source files under src/ (one path a line, relative to the repository's top, read
# from the file given) and prints every breach of the folders' order, one per line with the file
# and line where it can be named. See check_layers.sh for the rules and the variables handed in.
#
# Kinds of breach and the key an allowance names them by (one line each in the allowances file):
#   include <file> <included path>   a folder includes a folder above it, or a path that is no
#                                    folder of src
#   cycle <folder> <folder>...       folders that include each other in a circle
#   fltk <file>                      an FLTK header outside src/gui and src/main
#   size <file>                      a source file over the line limit
#   total <folder>                   a folder's sources over their limit all together
#   folder <folder>                  a folder of src that the order does not name

function rankOf(folder) {
    return (folder in rank) ? rank[folder] : 0
}

# Reports one breach: allowed ones are counted and named once, the others counted as problems.
function breach(kind, key, where, text) {
    if (!(kind in wanted))
        return
    if (key in allowed) {
        used[key] = 1
        allowedSeen++
        print "allowed for now: " where text
        return
    }
    problems++
    print where text
}

function folderOf(path,    rest) {
    rest = substr(path, 5)  # after "src/"
    if (index(rest, "/") == 0)
        return ""
    return substr(rest, 1, index(rest, "/") - 1)
}

function directoryOf(path) {
    sub(/\/[^\/]*$/, "", path)
    return path
}

function exists(path,    line, status) {
    status = (getline line < path)
    close(path)
    return status >= 0
}

BEGIN {
    order = "platform protocol inverter polling records trends session report gui cli main"
    count = split(order, names, " ")
    for (i = 1; i <= count; i++)
        rank[names[i]] = i
    rank["cli"] = rank["gui"]  # the two programs' own folders stand side by side
    rank["main"] = rank["gui"] + 1
    sizeLimit = 700
    totalLimit["polling"] = 3000  # the polling cycle stays small enough to read in one sitting
    orderText = "platform < protocol < inverter < polling < records < trends < session < report < gui, cli < main"

    split(kinds, list, ",")
    for (i in list)
        wanted[list[i]] = 1
    while ((getline line < allowances) > 0) {
        sub(/#.*/, "", line)
        gsub(/[ \t]+/, " ", line)
        sub(/^ /, "", line)
        sub(/ $/, "", line)
        if (line != "")
            allowed[line] = 1
    }
    close(allowances)
    problems = 0
    allowedSeen = 0
}

{
    file = $0
    own = folderOf(file)
    if (own == "")
        next
    if (!(own in rank) && !(own in unknown)) {
        unknown[own] = 1
        breach("includes", "folder " own, "src/" own ": ",
               "a folder the order of folders does not name; add it to tests/layering/check_layers.awk (" orderText ")")
    }
    lines = 0
    while ((getline text < file) > 0) {
        lines++
        if (text !~ /^[ \t]*#[ \t]*include[ \t]*[<"]/)
            continue
        included = text
        sub(/^[ \t]*#[ \t]*include[ \t]*[<"]/, "", included)
        sub(/[>"].*$/, "", included)
        where = file ":" lines ": "
        if (included ~ /^FL\//) {
            if (own != "gui" && own != "main")
                breach("fltk", "fltk " file, where,
                       own " includes the FLTK header " included "; FLTK belongs in src/gui and src/main only")
            continue
        }
        if (text ~ /^[ \t]*#[ \t]*include[ \t]*</)
            continue  # the system's and the C++ library's headers
        target = own
        if (index(included, "/") > 0) {
            first = substr(included, 1, index(included, "/") - 1)
            if (first in rank)
                target = first
            else if (!exists(directoryOf(file) "/" included)) {
                breach("includes", "include " file " " included, where,
                       own " includes \"" included "\", which is in no folder of src")
                continue
            }
        }
        if (target == own || !(own in rank))
            continue
        edge = own SUBSEP target
        if (!(edge in edgeWhere))
            edgeWhere[edge] = where "\"" included "\""
        reach[own, target] = 1
        if (rankOf(target) > rankOf(own))
            breach("includes", "include " file " " included, where,
                   own " includes \"" included "\", from a folder above " own "; a folder includes only itself and the folders below it")
        else if (rankOf(target) == rankOf(own))
            breach("includes", "include " file " " included, where,
                   own " includes \"" included "\"; " own " and " target " stand side by side and include neither the other")
    }
    close(file)
    if (lines > sizeLimit)
        breach("sizes", "size " file, file ": ",
               lines " lines, more than " sizeLimit " in one source file; split it by concern")
    folderLines[own] += lines
}

END {
    # Folders that reach each other through their includes lie in one circle.
    for (k = 1; k <= count; k++)
        for (i = 1; i <= count; i++)
            if ((names[i], names[k]) in reach)
                for (j = 1; j <= count; j++)
                    if ((names[k], names[j]) in reach)
                        reach[names[i], names[j]] = 1
    for (i = 1; i <= count; i++) {
        a = names[i]
        if ((a in inCircle) || !((a, a) in reach))
            continue
        members = a
        inCircle[a] = 1
        for (j = i + 1; j <= count; j++) {
            b = names[j]
            if (((a, b) in reach) && ((b, a) in reach)) {
                members = members " " b
                inCircle[b] = 1
            }
        }
        path = ""
        m = split(members, circle, " ")
        for (x = 1; x <= m; x++)
            for (y = 1; y <= m; y++)
                if ((circle[x] SUBSEP circle[y]) in edgeWhere)
                    path = path "\n    " circle[x] " -> " circle[y] " at " edgeWhere[circle[x], circle[y]]
        breach("cycles", "cycle " members, "src: ",
               "the folders " members " include each other in a circle:" path)
    }
    for (folder in folderLines)
        if ((folder in totalLimit) && folderLines[folder] > totalLimit[folder])
            breach("sizes", "total " folder, "src/" folder ": ",
                   folderLines[folder] " lines of source in all, more than " totalLimit[folder])
    for (key in allowed) {
        split(key, parts, " ")
        kind = "sizes"
        if (parts[1] == "include" || parts[1] == "folder")
            kind = "includes"
        else if (parts[1] == "cycle")
            kind = "cycles"
        else if (parts[1] == "fltk")
            kind = "fltk"
        if ((kind in wanted) && !(key in used)) {
            problems++
            print allowances ": \"" key "\" is allowed there but no longer happens; remove that line"
        }
    }
    if (problems > 0)
        print problems " problem(s) with the folders' order (" orderText ")"
    else
        print "folders' order kept (" allowedSeen " allowed in " allowances ")"
    exit problems > 0 ? 1 : 0
}
