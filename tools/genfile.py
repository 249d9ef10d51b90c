"""Writing the generators' output files.

A generated file is written only when its text changes: the configure step
runs some generators again every time, and a rewrite with the same text
would give the file a new time and rebuild every object that includes it.
"""
import os


def write_if_changed(path, text):
    """Write text to path unless it holds that text already; True when
    written.  The new text goes to a side file first, so that a build
    stopped half-way never leaves a truncated file behind."""
    try:
        with open(path, encoding='utf-8') as f:
            if f.read() == text:
                return False
    except (OSError, UnicodeDecodeError):
        pass
    os.makedirs(os.path.dirname(path) or '.', exist_ok=True)
    tmp = path + '.tmp'
    with open(tmp, 'w', encoding='utf-8') as f:
        f.write(text)
    os.replace(tmp, path)
    return True
