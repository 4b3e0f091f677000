#!/usr/bin/env python3
"""A stock XMPP client (slixmpp) driven line by line on its standard input, for room tests.

Commands:
  create <room> <invitee>   make the room (an instant room, the server's defaults) and invite the jid
  join <room> [<nick>]      join a room (no history), under the nick given (else the user's name)
  leave <room>              leave the room
  greet <room> <nick> <text> say the text in the room the moment <nick> is seen there
  say <room> <text>         say the text in the room
  say-id <room> <id> <text> say the text in the room under that message id
  preview <room> <json>     a link-preview document (with a body, as live messages need one) in the room
  pm <room> <nick> <text>   a private message through the room to the occupant
  pm-preview <room> <nick> <json>  a link-preview document as a private message through the room
  batch <room> <jid> <text> [<jid> <text>]...  a room message carrying earlier texts, each under the jid given
  quit                      leave and end
Each finding is one line on standard output: "ready", "created <room>", "joined <room>",
"presence <room> <nick>", "gone <room> <nick>", "msg <room> <nick> <text>" (live messages only), "said <room> <text>",
"left <room>", "sent <room>/<nick> <text>", "previewed <jid>", "error <what>".
"""

import asyncio
import datetime
import os
import ssl
import sys
import uuid
import xml.etree.ElementTree as ET

import slixmpp

MUC_USER = "http://jabber.org/protocol/muc#user"
MUC_OWNER = "http://jabber.org/protocol/muc#owner"
CLIENT = "jabber:client"
PREVIEW = "kelu:xmpp:preview"


def note(line):
    sys.stdout.write(line + "\n")
    sys.stdout.flush()


class StockPeer(slixmpp.ClientXMPP):
    def __init__(self, jid, password, ca_file):
        super().__init__(jid, password)
        self.register_plugin("xep_0030")
        self.register_plugin("xep_0045")
        self.ssl_context = ssl.create_default_context(cafile=ca_file)
        self.greetings = {}  # (room, nick) -> [text]
        self.joining = {}  # room -> future of our own presence there
        self.pending = b""
        self.commands = None
        self.add_event_handler("session_start", self.on_start)
        self.add_event_handler("groupchat_message", self.on_groupchat)
        self.add_event_handler("groupchat_presence", self.on_room_presence)

    async def on_start(self, _):
        self.send_presence()
        await self.get_roster()
        self.loop.add_reader(sys.stdin.fileno(), self.on_input)
        note("ready")

    def on_input(self):
        # Raw reads: a buffered reader would keep further lines where the loop no longer sees them.
        data = os.read(sys.stdin.fileno(), 65536)
        if not data:
            self.loop.remove_reader(sys.stdin.fileno())
            self.disconnect()
            return
        self.pending += data
        while b"\n" in self.pending:
            line, self.pending = self.pending.split(b"\n", 1)
            words = line.decode("utf-8").split(" ")
            # One after the other, in the order given.
            self.commands = asyncio.ensure_future(self.after(self.commands, words))

    async def after(self, previous, words):
        if previous:
            await previous
        await self.run_command(words)

    def say(self, room, text, message_id=None):
        message = self.make_message(mto=room, mbody=text, mtype="groupchat")
        message["id"] = message_id or str(uuid.uuid4())
        message.send()
        note("said %s %s" % (room, text))

    def preview(self, to, mtype, document):
        message = self.make_message(mto=to, mbody="preview", mtype=mtype)
        message["id"] = str(uuid.uuid4())
        ET.SubElement(message.xml, "{%s}preview" % PREVIEW, url=document)
        message.send()
        note("previewed %s" % to)

    async def run_command(self, words):
        try:
            cmd = words[0]
            if cmd == "create" and len(words) == 3:
                room, invitee = words[1], words[2]
                # A new room is locked until configured, so it sends no subject to wait for: our presence it is.
                self.joining[room] = self.loop.create_future()
                self.plugin["xep_0045"].join_muc(room, self.boundjid.user, maxhistory="0")
                await asyncio.wait_for(self.joining[room], 30)
                # An instant room: the server's default configuration, accepted as it is.
                iq = self.make_iq_set(ito=room)
                query = ET.Element("{%s}query" % MUC_OWNER)
                ET.SubElement(query, "{jabber:x:data}x", type="submit")
                iq.append(query)
                await iq.send()
                note("created " + room)
                self.plugin["xep_0045"].invite(room, invitee)
            elif cmd == "join" and len(words) in (2, 3):
                nick = words[2] if len(words) == 3 else self.boundjid.user
                await self.plugin["xep_0045"].join_muc_wait(words[1], nick, maxstanzas=0)
                note("joined " + words[1])
            elif cmd == "leave" and len(words) == 2:
                nick = self.plugin["xep_0045"].get_our_jid_in_room(words[1])
                self.plugin["xep_0045"].leave_muc(words[1], slixmpp.JID(nick).resource)
                note("left " + words[1])
            elif cmd == "say-id" and len(words) >= 4:
                self.say(words[1], " ".join(words[3:]), words[2])
            elif cmd == "preview" and len(words) >= 3:
                self.preview(words[1], "groupchat", " ".join(words[2:]))
            elif cmd == "pm" and len(words) >= 4:
                message = self.make_message(mto=words[1] + "/" + words[2], mbody=" ".join(words[3:]), mtype="chat")
                message["id"] = str(uuid.uuid4())
                message.send()
                note("sent %s/%s %s" % (words[1], words[2], " ".join(words[3:])))
            elif cmd == "pm-preview" and len(words) >= 4:
                self.preview(words[1] + "/" + words[2], "chat", " ".join(words[3:]))
            elif cmd == "batch" and len(words) >= 4 and len(words) % 2 == 0:
                message = self.make_message(mto=words[1], mbody="carried", mtype="groupchat")
                message["id"] = str(uuid.uuid4())
                ext = ET.SubElement(message.xml, "{%s}klext" % CLIENT)
                when = int(datetime.datetime.now(datetime.timezone.utc).timestamp()) - 3600
                for i in range(2, len(words), 2):
                    ET.SubElement(ext, "{%s}item" % CLIENT, text=words[i + 1], name=words[i], jid=words[i],
                                  t=str(when + i))
                message.send()
                note("said %s carried" % words[1])
            elif cmd == "greet" and len(words) >= 4:
                self.greetings.setdefault((words[1], words[2]), []).append(" ".join(words[3:]))
            elif cmd == "say" and len(words) >= 3:
                self.say(words[1], " ".join(words[2:]))
            elif cmd == "say-dated" and len(words) >= 4:
                # Dated the seconds given ahead by a delay stamp of the sender's own, which the room passes on.
                text = " ".join(words[3:])
                message = self.make_message(mto=words[1], mbody=text, mtype="groupchat")
                message["id"] = str(uuid.uuid4())
                when = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(seconds=int(words[2]))
                ET.SubElement(message.xml, "{urn:xmpp:delay}delay", stamp=when.strftime("%Y-%m-%dT%H:%M:%SZ"))
                message.send()
                note("said %s %s" % (words[1], text))
            elif cmd == "quit":
                self.disconnect()
            else:
                note("error unknown command " + " ".join(words))
        except Exception as e:  # a test reads the line; the client goes on
            note("error %s %s" % (words[0], e))

    def on_room_presence(self, presence):
        room, nick = presence["from"].bare, presence["from"].resource
        if presence["type"] == "unavailable":
            note("gone %s %s" % (room, nick))
            return
        if presence["type"] == "error":
            return
        if nick == self.boundjid.user:
            joining = self.joining.pop(room, None)
            if joining and not joining.done():
                joining.set_result(True)
            return
        note("presence %s %s" % (room, nick))
        for text in self.greetings.pop((room, nick), []):
            self.say(room, text)

    def on_groupchat(self, message):
        if message.xml.find("{urn:xmpp:delay}delay") is not None or not message["body"]:
            return
        note("msg %s %s %s" % (message["from"].bare, message["from"].resource, message["body"]))


def main():
    jid, password, host, port, ca_file = sys.argv[1:6]
    client = StockPeer(jid, password, ca_file)
    client.connect(address=(host, int(port)))
    client.loop.run_until_complete(asyncio.wait_for(client.disconnected, 300))


if __name__ == "__main__":
    main()
