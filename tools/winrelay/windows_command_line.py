"""A Windows command line read into its arguments as the Microsoft C runtime
reads it for main() (the runtime of Windows' own console programs, since
Visual C++ 2008; CommandLineToArgvW agrees with it on everything but a
doubled quote inside quotes, below).

The program name has a rule of its own: quotes only group (a backslash is
an ordinary character there) and the name ends at the first space or tab
outside quotes. Each argument after it ends at a space or tab outside
quotes, and inside it:
  2n backslashes and a quote   -> n backslashes, the quote opens or closes
  2n+1 backslashes and a quote -> n backslashes and a literal quote
  backslashes before any other character stand as they are
  "" inside quotes             -> a literal quote, still inside quotes
                                  (CommandLineToArgvW: the quote, and the
                                  quotes closed)
"""

BLANKS = " \t"


def split(line):
    """[program name, argument...] of a Windows command line."""
    i, n = 0, len(line)
    name = []
    quoted = False
    while i < n:
        c = line[i]
        i += 1
        if c == '"':
            quoted = not quoted
        elif c in BLANKS and not quoted:
            break
        else:
            name.append(c)
    words = ["".join(name)]
    while True:
        while i < n and line[i] in BLANKS:
            i += 1
        if i >= n:
            return words
        word = []
        quoted = False
        while True:
            backslashes = 0
            while i < n and line[i] == "\\":
                backslashes += 1
                i += 1
            copy = True
            if i < n and line[i] == '"':
                if backslashes % 2 == 0:
                    if quoted and i + 1 < n and line[i + 1] == '"':
                        i += 1  # the second quote of the pair is the literal one
                    else:
                        copy = False
                        quoted = not quoted
                backslashes //= 2
            word.append("\\" * backslashes)
            if i >= n or (not quoted and line[i] in BLANKS):
                break
            if copy:
                word.append(line[i])
            i += 1
        words.append("".join(word))
