"""The client messages of the Halyard wire protocol built byte by byte from
their layout: the suite's own encoder, apart from the programs' code."""
import struct

OPEN = 0xF0000001
MAP_CLIENT_EVENT_TO_SIM_EVENT = 0xF0000004
TRANSMIT_CLIENT_EVENT = 0xF0000005
SUBSCRIBE_TO_SYSTEM_EVENT = 0xF0000017
FLIGHT_LOAD = 0xF000003D
FLIGHT_PLAN_LOAD = 0xF000003F
TEXT = 0xF0000040

PROTOCOL_VERSION = 11


def _message(size, kind, send_id):
    body = bytearray(size)
    struct.pack_into("<4I", body, 0, size, PROTOCOL_VERSION, kind, send_id)
    return body


def _put_text(body, offset, text):
    raw = text.encode("latin-1")
    body[offset:offset + len(raw)] = raw


def open_message(send_id, client_name):
    body = _message(296, OPEN, send_id)
    _put_text(body, 16, client_name)
    struct.pack_into("<6I", body, 272, 0, 0x50334400, 1, 4, 0, 0)
    return bytes(body)


def event_name_message(kind, send_id, event_id, name):
    """MapClientEventToSimEvent or SubscribeToSystemEvent."""
    body = _message(276, kind, send_id)
    struct.pack_into("<I", body, 16, event_id)
    _put_text(body, 20, name)
    return bytes(body)


def transmit_message(send_id, object_id, event_id, data, group_id, flags):
    body = _message(36, TRANSMIT_CLIENT_EVENT, send_id)
    struct.pack_into("<5I", body, 16, object_id, event_id, data, group_id, flags)
    return bytes(body)


def file_name_message(kind, send_id, path):
    """FlightLoad or FlightPlanLoad."""
    body = _message(276, kind, send_id)
    _put_text(body, 16, path)
    return bytes(body)


def text_message(send_id, text_type, duration, event_id, text):
    """text: the bytes as sent, terminating zero included."""
    body = _message(32 + len(text), TEXT, send_id)
    struct.pack_into("<IfII", body, 16, text_type, duration, event_id, len(text))
    body[32:] = text
    return bytes(body)


def shown_text(send_id, text):
    """The front end's confirmation: five seconds, its characters and a zero."""
    return text_message(send_id, 0x101, 5.0, 0, text.encode("latin-1") + b"\0")
