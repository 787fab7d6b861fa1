"""A trace of what an analysis reads, for comparing the engine with the model.

``trace(mod, run)`` runs ``run()`` with every module-level name that the
analysis reads replaced by a tracing proxy.  Each use of a proxy (an attribute
read or a call) is an event, and after every event each name is bound afresh
to a new proxy, so a use of a binding that was read before the latest event is
an outdated use: code that looked the name up at the moment of use never makes
one.  Where the interpreter itself reads a name before working out an
argument that makes an event (``asdict(self.score_breakdown)`` with a traced
report), its call is an outdated use too, and the engine must make the same
one at the same place.  Frames, series and dicts of the classes below
(``TracedFrame``, ``TracedSeries``, ``TracedDict``) and analysis objects or
reports that count their own lookups (``traced_analysis``) add their
attribute reads and item accesses to the same trace, and column labels of
``TracedLabel`` their hashes and text forms, so the order of those against
the module-level reads shows too.

The trace is the list of events, for example ``("np", ".mean")``,
``("_mi_reg", "()")``, ``("frame", "isna")``, ``("self", "_pct")`` or
``("label", "hash")``.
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


class TracedDict(_Traced, dict):
    _kind = "dict"


class TracedLabel(str):
    """A column label whose hash and text forms are events: where a label is
    stored in a dict, looked up or written into a text shows in the trace."""

    def __hash__(self):
        _note("label", "hash")
        return str.__hash__(self)

    def __str__(self):
        _note("label", "str")
        return str.__str__(self)

    def __repr__(self):
        _note("label", "repr")
        return str.__repr__(self)

    def __format__(self, format_spec):
        _note("label", "format")
        return str.__format__(self, format_spec)


def traced_mappings(value):
    """``value`` with every dict in it, nested ones included, made a ``TracedDict``."""
    if isinstance(value, dict):
        return TracedDict({key: traced_mappings(item) for key, item in value.items()})
    return value


def _traced_label(name):
    return TracedLabel(name) if isinstance(name, str) else name


def with_traced_labels(df):
    """A copy of ``df`` whose text column labels are new ``TracedLabel``s, in an index of its own."""
    out = df.copy(deep=True)
    out.columns = pd.Index([_traced_label(c) for c in df.columns], dtype=object)
    return out


def traced_label_options(options):
    """``options`` with the names of the target and the datetime column made ``TracedLabel``s."""
    options = dict(options)
    target = options.get("target")
    if isinstance(target, str):
        options["target"] = _traced_label(target)
    elif isinstance(target, (list, tuple, set)):
        options["target"] = type(target)(_traced_label(name) for name in target)
    if "datetime_col" in options:
        options["datetime_col"] = _traced_label(options["datetime_col"])
    return options


def traced_analysis(cls, *args, skip=()):
    """An instance of a subclass of ``cls`` whose attribute reads are events."""

    class Traced(cls):
        def __getattribute__(self, name):
            if name not in skip:
                _note("self", name)
            return super().__getattribute__(name)

    return Traced(*args)
