#!/usr/bin/python3
"""Writes a message of about SIZE_MB: a text and an HTML part, two inline pictures and
attachments of random bytes, as Python's email package writes it (CR LF line ends).
Usage: make_message.py OUT SIZE_MB"""
import email.policy
import random
import sys
from email.message import EmailMessage


def main():
    path, megabytes = sys.argv[1], int(sys.argv[2])
    rng = random.Random(5)
    m = EmailMessage()
    m["From"], m["To"], m["Subject"] = "sender@example.test", "reader@example.test", "Benchmark message"
    m.set_content("Plain text line of the benchmark message.\n" * 2000)
    m.add_alternative("<p>HTML line of the benchmark message.</p>\n" * 2000, subtype="html")
    html = m.get_payload()[1]
    for n in range(2):
        html.add_related(rng.randbytes(200_000), "image", "png", cid=f"<pic{n}>")
        html.get_payload()[n + 1].set_param("name", f"pic{n}.png")  # items are the named parts
    attachment_bytes = (megabytes << 20) * 3 // 4  # base64 makes it a third larger
    for n in range(8):
        m.add_attachment(rng.randbytes(attachment_bytes // 8), maintype="application", subtype="octet-stream",
                         filename=f"part{n}.bin")
    with open(path, "wb") as f:
        f.write(m.as_bytes(policy=email.policy.SMTP))


if __name__ == "__main__":
    main()
