"""Setting.ini as the programs keep it: GBK text, CR LF line ends, case-insensitive
section and key names. Edits keep everything they do not touch."""

import os
import sys


def read_ini(path):
    """[(section, [(key, value)])] in file order; a missing file reads as empty."""
    try:
        with open(path, "rb") as f:
            text = f.read().decode("gbk", "replace")
    except FileNotFoundError:
        return []
    sections, cur = [], None
    for line in text.splitlines():
        s = line.strip()
        if s.startswith("[") and s.endswith("]"):
            cur = (s[1:-1], [])
            sections.append(cur)
        elif "=" in s and cur is not None:
            k, v = s.split("=", 1)
            cur[1].append((k.strip(), v))
    return sections


def write_ini(path, settings):
    """Sets {section: {key: value}} (None deletes the key), keeping everything else."""
    sections = read_ini(path)
    for sec, values in settings.items():
        entry = next((s for s in sections if s[0].lower() == sec.lower()), None)
        if entry is None:
            entry = (sec, [])
            sections.append(entry)
        for key, value in values.items():
            items = entry[1]
            idx = next((i for i, (k, _) in enumerate(items) if k.lower() == key.lower()), None)
            if value is None:
                if idx is not None:
                    del items[idx]
                continue
            if isinstance(value, bool):
                value = "1" if value else "0"
            if idx is None:
                items.append((key, str(value)))
            else:
                items[idx] = (items[idx][0], str(value))
    lines = []
    for sec, items in sections:
        lines.append("[%s]" % sec)
        lines += ["%s=%s" % kv for kv in items]
        lines.append("")
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        f.write("\r\n".join(lines).encode("gbk"))
    os.replace(tmp, path)


def main(argv=None):
    """write-settings FILE Section.Key=value ... (an empty value is written as empty)."""
    argv = sys.argv[1:] if argv is None else argv
    if len(argv) < 2:
        print("usage: write-settings FILE Section.Key=value ...", file=sys.stderr)
        return 2
    values = {}
    for arg in argv[1:]:
        name, sep, value = arg.partition("=")
        sec, dot, key = name.partition(".")
        if not sep or not dot or not sec or not key:
            print("write-settings: expected Section.Key=value, got %r" % arg, file=sys.stderr)
            return 2
        values.setdefault(sec, {})[key] = value
    write_ini(argv[0], values)
    return 0
