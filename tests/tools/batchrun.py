"""Runs a test tool's commands, one a line, in one start of the tool (its imports are paid once)."""
import contextlib
import shlex
import sys


def run(lines, main):
    """Each line is a command line of main; "> FILE" at a line's end sends its output there.
    Returns 1 when any command failed (after running the others), else 0."""
    failed = 0
    for line in lines:
        args = shlex.split(line)
        if not args:
            continue
        out = None
        if len(args) > 2 and args[-2] == '>':
            out, args = args[-1], args[:-2]
        try:
            if out:
                with open(out, 'w') as f, contextlib.redirect_stdout(f):
                    rc = main([sys.argv[0]] + args)
            else:
                rc = main([sys.argv[0]] + args)
        except Exception as e:  # one bad line fails, the others still run
            print('%s: %s' % (line.strip(), e))
            rc = 1
        if rc:
            print('failed: %s' % line.strip())
            failed += 1
        sys.stdout.flush()
    return 1 if failed else 0
