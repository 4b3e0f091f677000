#!/usr/bin/env python3
"""A stock XMPP client (slixmpp) that writes numbered chat texts "<prefix>1" ... "<prefix><count>" to one jid, a pause
of pause-ms between two, then ends. Arguments: jid password host port ca-file to prefix count pause-ms.
"sent <count>" goes to stdout once every text went out."""

import asyncio
import ssl
import sys

import slixmpp


class Writer(slixmpp.ClientXMPP):
    def __init__(self, jid, password, ca_file, to, prefix, count, pause):
        super().__init__(jid, password)
        self.ssl_context = ssl.create_default_context(cafile=ca_file)
        self.to, self.prefix, self.count, self.pause = to, prefix, count, pause
        self.add_event_handler("session_start", self.on_start)

    async def on_start(self, _):
        self.send_presence()
        for i in range(1, self.count + 1):
            self.send_message(mto=self.to, mbody=f"{self.prefix}{i}", mtype="chat")
            if self.pause > 0:
                await asyncio.sleep(self.pause)
        # A ping answered means the server read every text before it.
        await self.plugin["xep_0199"].ping(self.boundjid.domain, timeout=30)
        print(f"sent {self.count}", flush=True)
        self.disconnect()


def main():
    jid, password, host, port, ca_file, to, prefix, count, pause_ms = sys.argv[1:10]
    client = Writer(jid, password, ca_file, to, prefix, int(count), int(pause_ms) / 1000.0)
    client.register_plugin("xep_0199")
    client.connect(address=(host, int(port)))
    client.loop.run_until_complete(asyncio.wait_for(client.disconnected, 600))


if __name__ == "__main__":
    main()
