#!/usr/bin/python3
"""Writes the HTML pages of prose with code, names and terminals for the English reading
benchmark (english_bench.sh), which html_pages.mjs shoots:

    prose_pages.py tune|confirm OUTDIR

Proportional prose with monospace runs inside it (calls such as `strlen(name)`, paths,
settings), chemical formulas and product names that mix case (HCl, MgCl2, GitHub, macOS,
iPhone, PhD), addresses and identifiers (e-mail, UUID, MAC, URL), sentences that end a line
on a full stop, and a terminal block, light on dark, between the paragraphs. Each set has
sentences of its own, so that what is tuned on the one is confirmed on the other. Each page is
written twice, in a sans-serif and in a serif face with other monospace faces.
"""
import html
import os
import re
import sys

# `...` is set in the page's monospace face.
TUNE = [
    "Dissolve 5.8 g of NaCl in 100 mL of water and add 1 M HCl drop by drop until the pH falls below 3.",
    "The brine also holds MgCl2 and KCl, which crystallise later than NaCl as the water evaporates.",
    "On macOS the tool lives in `/usr/local/bin`, and on an iPhone the same notes sync through iCloud.",
    "Put `PATH=/usr/local/sbin:$PATH` in your profile before you run `make check` again.",
    "Her PhD thesis compared CaCO3 and Na2SO4 as fillers; the raw data are on GitHub under `lab-notes/2019`.",
    "The call `strlen(name)` returns 0 when `name` is empty, and `malloc(len + 1)` must still succeed.",
    "Write to john.doe@example.org or open an issue at https://github.com/example/stable-api before Friday.",
    "The board with MAC address 3c:58:c2:10:0e:f1 booted from the disk with UUID 6f1c2a9e-03b4-4d57-9a1e-2b7c0d5f8e34.",
    "Use the `stable` branch for production and keep `testing` for the spare machine in room 10.",
    "Port 8080 was already taken, so the server fell back to port 8081 and said so in its log.",
    "We had to wait.",
    "Mix H2O2 with FeSO4 only in small amounts, since the reaction heats the flask quickly.",
    "YouTube, LinkedIn and PayPal changed their logos in the same year, and so did eBay.",
    "Run `ip -br addr` to list the interfaces, then `ping -c 3 10.0.0.1` to test the gateway.",
    "The file `config.yaml` sets `retries: 10` and `timeout_ms: 2500` for every worker.",
    "In the lab notebook KMnO4 was titrated against oxalic acid, H2C2O4, at 60 degrees.",
    "A router from TP-Link and a MacBook Pro with an M2 chip were used for all the tests.",
    "The function `parse_header(buf, len)` returns `-1` on a short read and sets `errno` to `EINVAL`.",
    "Nobody expected that.",
    "The sample of NH3 in the cold trap was weighed at 0.42 g, far less than the 1.0 g we hoped for.",
    "Set `LANG=C.UTF-8` when `sort` must give the same order on every machine.",
    "The invoice from Microsoft listed 25 seats of Office and two of Visio, paid by VISA.",
    "It printed `Segmentation fault (core dumped)` and stopped.",
    "Her colleague at IBM Research sent the files from alice@lab.example.com with the key ID 0x9E3779B9.",
]

CONFIRM = [
    "Add 2.0 g of AgNO3 to the solution of NaBr and a pale yellow solid of AgBr forms at once.",
    "A bath of CuSO4 plates the cathode, while NH4Cl keeps the zinc clean between the runs.",
    "On iOS the app reads its settings from `Library/Preferences`, and the iPad keeps a copy in iCloud.",
    "Export `LD_LIBRARY_PATH=/opt/lib:$LD_LIBRARY_PATH` before you start `./run-tests.sh` once more.",
    "His PhD was on LiPF6 in lithium cells; the scripts are on GitLab in `cells/analysis`.",
    "The call `getenv(\"HOME\")` returns `NULL` when the variable is unset, so check it before `strcpy`.",
    "Send the logs to jane.roe@example.net or post them at https://gitlab.com/example/data-tools today.",
    "The switch port with MAC 52:54:00:a1:0f:7e served the volume with UUID 0b9d2f4e-7c13-4a86-b5e0-91d3c6a2f017.",
    "Keep `main` deployable and merge into `release` only after the tests pass on FreeBSD.",
    "The proxy listens on port 3128 and forwards to port 443 on the gateway at 10.1.2.3.",
    "Then we waited.",
    "Heating NaHCO3 gives off CO2 and water and leaves Na2CO3 in the tube.",
    "WhatsApp, TikTok and Instagram topped the charts, while McDonald's led the food apps.",
    "Run `ss -tlnp` to see the listening sockets and `curl -I https://localhost:8443` to test one.",
    "The file `settings.toml` holds `workers = 8` and `max_body = \"64MiB\"` for the service.",
    "Dilute HNO3 dissolves the Al2O3 coating only slowly, so the samples soaked for 12 hours.",
    "A PlayStation 5, a ThinkPad X1 and a Raspberry Pi 4 were on the bench that week.",
    "The method `json.loads(text)` raises `ValueError` when `text` holds a trailing comma.",
    "It worked the second time.",
    "About 0.31 g of Fe2O3 was left in the crucible after the third heating, close to the 0.30 g expected.",
    "Set `TZ=UTC` so that `date -Iseconds` prints the same offset on every host.",
    "The PostgreSQL server and the SciPy notebooks ran on a JavaScript-free intranet behind OAuth.",
    "It said `Permission denied (publickey)` and closed the connection.",
    "The DevOps team at SAP signed the release with key 0xC0FFEE01 and mailed ops@build.example.com.",
]

TERMINALS = {
    "tune": [
        "user@lab:~$ ls -l /etc/apt/sources.list.d",
        "total 8",
        "-rw-r--r-- 1 root root 192 Mar 14 09:12 debian.sources",
        "-rw-r--r-- 1 root root 118 Mar 14 09:12 backports.list",
        "user@lab:~$ df -h /",
        "Filesystem      Size  Used Avail Use% Mounted on",
        "/dev/nvme0n1p2  234G   71G  151G  32% /",
        "user@lab:~$ echo $PATH",
        "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin",
    ],
    "confirm": [
        "admin@gw01:~$ systemctl is-active ssh nginx",
        "active",
        "failed",
        "admin@gw01:~$ journalctl -u nginx -n 3 --no-pager",
        "Jun 02 10:41:07 gw01 nginx[812]: bind() to 0.0.0.0:443 failed",
        "Jun 02 10:41:07 gw01 systemd[1]: nginx.service: Failed.",
        "admin@gw01:~$ git status --short",
        " M src/server.c",
        "?? notes/todo.txt",
    ],
}

FACES = [
    ("sans", '"DejaVu Sans"', '"DejaVu Sans Mono"', "15px"),
    ("serif", '"DejaVu Serif"', '"Nimbus Mono PS"', "16px"),
]


def inline(sentence):
    parts = re.split(r"`([^`]*)`", sentence)
    out = []
    for i, part in enumerate(parts):
        out.append(f"<code>{html.escape(part)}</code>" if i % 2 else html.escape(part))
    return "".join(out)


def page(sentences, terminal, title, face):
    _, prose, mono, size = face
    paragraphs = [sentences[i:i + 4] for i in range(0, len(sentences), 4)]
    body = [f"<h2>{html.escape(title)}</h2>"]
    for n, para in enumerate(paragraphs):
        body.append("<p>" + " ".join(inline(s) for s in para) + "</p>")
        if n == len(paragraphs) // 2 - 1:
            body.append('<pre class="term">' + html.escape("\n".join(terminal)) + "</pre>")
    return f"""<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>{html.escape(title)}</title><style>
body {{ margin: 24px 40px; width: 900px; font-family: {prose}; font-size: {size}; line-height: 1.45;
       color: #222; background: #fff; }}
h2 {{ font-size: 1.4em; margin: 0 0 12px; }}
p {{ margin: 0 0 12px; }}
code {{ font-family: {mono}; font-size: 0.95em; background: #f0f0f0; padding: 0 2px; }}
pre.term {{ font-family: {mono}; font-size: 14px; line-height: 1.3; background: #1e1e1e; color: #d3d7cf;
           padding: 10px 14px; margin: 0 0 12px; white-space: pre; }}
</style></head><body>
{chr(10).join(body)}
</body></html>
"""


def main():
    which, out = sys.argv[1], sys.argv[2]
    sentences = TUNE if which == "tune" else CONFIRM
    os.makedirs(out, exist_ok=True)
    # The second face takes the sentences in another order, so that each line is another line.
    orders = [sentences, sentences[1::2] + sentences[0::2]]
    for face, order in zip(FACES, orders):
        title = "Notes from the lab and the server room" if which == "tune" else "Notes from the bench and the build host"
        with open(os.path.join(out, f"prose-{face[0]}.html"), "w", encoding="utf-8") as f:
            f.write(page(order, TERMINALS[which], title, face))


if __name__ == "__main__":
    main()
