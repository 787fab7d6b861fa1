"""A trace of what an analysis reads, for comparing the engine with the model.

``trace(mod, run)`` runs ``run()`` with every module-level name that the
analysis reads replaced by a tracing proxy.  Each use of a proxy (an attribute
read or a call) is an event, and after every event each name is bound afresh
to a new proxy, so a use of a binding that was read before the latest event is
an outdated use: code that looked the name up at the moment of use never makes
one.  Frames and series of the classes below (``TracedFrame``,
``TracedSeries``) and analysis objects that count their own lookups
(``traced_analysis``) add their attribute reads and item accesses to the
same trace, so the order of those against the module-level reads shows too.

The trace is the list of events, for example ``("np", ".mean")``,
``("_mi_reg", "()")``, ``("frame", "isna")`` or ``("self", "_pct")``.
"""
import pandas as pd

# The module-level names the analysis reads, and the records it builds.
TRACED_NAMES = (
    "pd",
    "np",
    "_bi",
    "re",
    "scipy_skew",
    "scipy_kurtosis",
    "spearmenr",
    "_mi_reg",
    "_adfuller",
    "asdict",
    "EdaScoreBreakdown",
    "EdaReport",
    "DataFrame",
    "Series",
    "sklearn",
)

_active = []


class Trace:
    def __init__(self, mod):
        self.mod = mod
        self.real = {name: getattr(mod, name) for name in TRACED_NAMES}
        self.generation = 0
        self.events = []
        self.outdated = []  # (position in events, name, use)

    def rebind(self):
        self.generation += 1
        for name in TRACED_NAMES:
            setattr(self.mod, name, _Proxy(self, name, self.generation))

    def note(self, who, what, generation=None):
        if generation is not None and generation != self.generation:
            self.outdated.append((len(self.events), who, what))
        self.events.append((who, what))
        self.rebind()

    def restore(self):
        for name, value in self.real.items():
            setattr(self.mod, name, value)


class _Proxy:
    __slots__ = ("_trace", "_name", "_generation")

    def __init__(self, trace, name, generation):
        object.__setattr__(self, "_trace", trace)
        object.__setattr__(self, "_name", name)
        object.__setattr__(self, "_generation", generation)

    def _use(self, what):
        trace = object.__getattribute__(self, "_trace")
        name = object.__getattribute__(self, "_name")
        trace.note(name, what, object.__getattribute__(self, "_generation"))
        return trace.real[name]

    def __getattr__(self, attr):
        return getattr(_Proxy._use(self, "." + attr), attr)

    def __call__(self, *args, **kwargs):
        return _Proxy._use(self, "()")(*args, **kwargs)


def trace(mod, run):
    """Runs ``run()`` under a new trace; returns (trace, result or exception)."""
    tr = Trace(mod)
    tr.rebind()
    _active.append(tr)
    try:
        outcome = run()
    except Exception as exc:  # the caller compares it
        outcome = exc
    finally:
        _active.pop()
        tr.restore()
    return tr, outcome


def _note(who, what):
    if _active:
        _active[-1].note(who, what)


class _Traced:
    """Public attribute reads and item accesses as events of the kind `_kind`."""

    _kind = ""

    def __getattribute__(self, name):
        if not name.startswith("_"):
            _note(type(self)._kind, name)
        return super().__getattribute__(name)

    def __getitem__(self, key):
        _note(type(self)._kind, "[]")
        return super().__getitem__(key)


class TracedSeries(_Traced, pd.Series):
    _kind = "series"

    @property
    def _constructor(self):
        return TracedSeries

    @property
    def _constructor_expanddim(self):
        return TracedFrame


class TracedFrame(_Traced, pd.DataFrame):
    _kind = "frame"

    @property
    def _constructor(self):
        return TracedFrame

    @property
    def _constructor_sliced(self):
        return TracedSeries


def traced_analysis(cls, *args, skip=()):
    """An instance of a subclass of ``cls`` whose attribute reads are events."""

    class Traced(cls):
        def __getattribute__(self, name):
            if name not in skip:
                _note("self", name)
            return super().__getattribute__(name)

    return Traced(*args)
