#!/usr/bin/env python3
"""A stock XMPP client (slixmpp) that sends one chat message carrying a delay stamp of its own (XEP-0203), as
any sender may, then ends. Arguments: jid password host port ca-file to body stamp; "sent" goes to stdout."""

import asyncio
import ssl
import sys

import slixmpp
from slixmpp.xmlstream import ET


class DelayedSender(slixmpp.ClientXMPP):
    def __init__(self, jid, password, ca_file, to, body, stamp):
        super().__init__(jid, password)
        self.ssl_context = ssl.create_default_context(cafile=ca_file)
        self.to, self.body, self.stamp = to, body, stamp
        self.add_event_handler("session_start", self.on_start)

    async def on_start(self, _):
        self.send_presence()
        message = self.make_message(mto=self.to, mbody=self.body, mtype="chat")
        delay = ET.Element("{urn:xmpp:delay}delay", {"stamp": self.stamp, "from": self.boundjid.bare})
        message.xml.append(delay)
        message.send()
        print("sent", flush=True)
        await asyncio.sleep(1)
        self.disconnect()


def main():
    jid, password, host, port, ca_file, to, body, stamp = sys.argv[1:9]
    client = DelayedSender(jid, password, ca_file, to, body, stamp)
    client.connect(address=(host, int(port)))
    client.loop.run_until_complete(asyncio.wait_for(client.disconnected, 30))


if __name__ == "__main__":
    main()
