#!/usr/bin/env python3
"""A stock XMPP client (slixmpp) in a room: it joins, reads the room's name again on each configuration
change (status 104) and ends when the room removes it (status 321) or the time is up. Each finding is one
line in the output file: "joined", "name <name>", "removed"."""

import asyncio
import ssl
import sys

import slixmpp
from slixmpp.xmlstream.handler import Callback, CoroutineCallback
from slixmpp.xmlstream.matcher import MatchXPath

MUC_USER = "http://jabber.org/protocol/muc#user"


class StockClient(slixmpp.ClientXMPP):
    def __init__(self, jid, password, ca_file, room, out):
        super().__init__(jid, password)
        self.room = room
        self.out = out
        self.register_plugin("xep_0030")
        self.register_plugin("xep_0045")
        self.ssl_context = ssl.create_default_context(cafile=ca_file)
        self.add_event_handler("session_start", self.on_start)
        self.register_handler(CoroutineCallback("room status", MatchXPath(
            "{jabber:client}message/{%s}x/{%s}status" % (MUC_USER, MUC_USER)), self.on_status))
        self.register_handler(Callback("room presence", MatchXPath(
            "{jabber:client}presence/{%s}x/{%s}status" % (MUC_USER, MUC_USER)), self.on_own_presence))

    def note(self, line):
        self.out.write(line + "\n")
        self.out.flush()

    def codes(self, stanza):
        x = stanza.xml.find("{%s}x" % MUC_USER)
        return {s.get("code") for s in x.findall("{%s}status" % MUC_USER)} if x is not None else set()

    async def on_start(self, _):
        self.send_presence()
        self.plugin["xep_0045"].join_muc(self.room, self.boundjid.bare)

    def on_own_presence(self, presence):
        if presence["from"].bare != self.room:
            return
        codes = self.codes(presence)
        if "110" not in codes:
            return
        if presence["type"] == "unavailable":
            if "321" in codes:
                self.note("removed")
                self.disconnect()
        else:
            self.note("joined")

    async def on_status(self, message):
        if message["from"].bare != self.room or "104" not in self.codes(message):
            return
        info = await self.plugin["xep_0030"].get_info(jid=self.room)
        for category, _type, _lang, name in info["disco_info"]["identities"]:
            if category == "conference" and name:
                self.note("name " + name)


def main():
    jid, password, host, port, ca_file, room, out_path = sys.argv[1:8]
    with open(out_path, "w", encoding="utf-8") as out:
        client = StockClient(jid, password, ca_file, room, out)
        client.connect(address=(host, int(port)))
        # Until the room removes the client (it disconnects then), at most a minute.
        client.loop.run_until_complete(asyncio.wait_for(client.disconnected, 60))


if __name__ == "__main__":
    main()
