"""The device's log, one event a line: the simulated library's calls and its
device model's events, or the virtual device process's reports and
collections. Both write the same fields, so one reader serves either."""

# The collections by usage: one of each is present at a time for one unit.
COMMAND_USAGE, DATA_USAGE = "0001", "ff00"
# Commands of ordinal-5 reports, as command_byte() gives them.
COMMAND_3, ENTER_UPDATE, TRANSFER_HEADER, VERSION_QUERY = 0x03, 0x30, 0x32, 0x80


class SimEvent:
    def __init__(self, line):
        parts = line.split(" ")
        self.time = float(parts[0])
        self.kind = parts[1]
        self.fields = dict(p.split("=", 1) for p in parts[2:] if "=" in p)

    def __getitem__(self, key):
        return self.fields[key]

    def get(self, key, default=None):
        return self.fields.get(key, default)

    @property
    def sent(self):
        """When the host sent a report: the device process's log has the driver's
        time stamp of the write (`written`); the simulated library logs the call
        itself, at the time the host made it."""
        return float(self.fields["written"]) if "written" in self.fields else self.time

    def __repr__(self):
        return f"{self.time:.3f} {self.kind} {self.fields}"


def command_byte(event):
    """The command of an ordinal-5 report (byte 1), or None for other events."""
    return int(event["data"][2:4], 16) if event.kind == "ord5" else None


class DeviceLogReader:
    """What the device saw during one run, read from the log at `sim_log`
    (a pathlib.Path) of a run with the hardware library when `hardware`."""

    def sim_events(self, kind=None):
        if not self.sim_log.exists():
            return []
        # Only whole lines: the device may be writing the last one now.
        text = self.sim_log.read_bytes()
        whole = text[:text.rfind(b"\n") + 1].decode()
        events = [SimEvent(line) for line in whole.splitlines() if line.strip()]
        return [e for e in events if kind is None or e.kind == kind]

    def commands(self, command):
        """The reports of one command the device received (ordinal 5)."""
        return [e for e in self.sim_events("ord5") if command_byte(e) == command]

    def packets(self):
        """The data packets the device received (ordinal 4)."""
        return self.sim_events("ord4")

    def collection_changes(self):
        """Arrivals and removals of collections, as events with `state` and
        `usage`: the simulated library's notifications to the window (`notify`),
        or the device process's collections arriving and leaving (`collection`;
        when the window hears of them is up to the hardware library). A unit
        plugged in at the start shows as both collections arriving then."""
        changes = []
        for event in self.sim_events():
            if event.kind == "notify" or (event.kind == "collection" and event["result"] == "1"):
                changes.append(event)
            elif event.kind == "unit" and event.get("result") == "1" and event.get("attached") == "1":
                command, data = event["generations"].split(",")
                for usage, generation in ((COMMAND_USAGE, command), (DATA_USAGE, data)):
                    if generation != "0":
                        changes.append(SimEvent(f"{event.time:.3f} collection state=1 usage={usage}"))
        return changes

    def collections_present(self, before=None):
        """The usages of the collections present (before device time `before`)."""
        present = set()
        for event in self.collection_changes():
            if before is not None and event.time >= before:
                break
            (present.add if event["state"] == "1" else present.discard)(event["usage"])
        return present

    def reported_versions(self):
        """Each version the device answered, as the window shows it ("%d%d" of
        bytes 1 and 2): the simulated library logs what ordinal 6 read, the
        device process the input reports it sent (report id 7 first in both)."""
        versions = []
        for event in self.sim_events("input" if self.hardware else "ord6"):
            data = event["data"]
            if data != "-" and len(data) >= 6 and event.get("outcome") not in ("failed", "no-reader"):
                versions.append(f"{int(data[2:4], 16)}{int(data[4:6], 16)}")
        return versions
