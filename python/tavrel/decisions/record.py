"""One decision of the front end: the setting it took, why, and whether the
caller gave it (an override) or the data chose it."""

from dataclasses import dataclass, field


@dataclass
class Decision:
    """name: what was decided ("time_convention", "stopping_rule", ...);
    value: the setting used (plain numbers, strings, lists); reason: one
    sentence saying why; given: True when the caller set it; details:
    figures behind it (a test's score, an estimate)."""

    name: str
    value: object
    reason: str
    given: bool = False
    details: dict = field(default_factory=dict)

    def as_dict(self):
        result = {"value": self.value, "source": "given" if self.given else "decided",
                  "reason": self.reason}
        result.update(self.details)
        return result


def given(name, value, what="the caller's setting"):
    return Decision(name, value, "%s (overrides the default)" % what, given=True)


class Decisions:
    """The decisions of one transform, in the order taken; as_dict() is
    what summary.json records under "decisions"."""

    def __init__(self, items=()):
        self._items = {}
        for item in items:
            self.add(item)

    def add(self, decision):
        self._items[decision.name] = decision
        return decision

    def get(self, name, default=None):
        item = self._items.get(name)
        return default if item is None else item.value

    def __getitem__(self, name):
        return self._items[name]

    def __contains__(self, name):
        return name in self._items

    def __iter__(self):
        return iter(self._items.values())

    def as_dict(self):
        return {name: item.as_dict() for name, item in self._items.items()}
