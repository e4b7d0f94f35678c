#!/usr/bin/env python3
"""Draws the app icons (one per colour theme) and the tab-bar icons as SVG files in resources/images.

The output is deterministic; the generated files are committed. Run from the repository root.
"""
from pathlib import Path

IMAGES = Path(__file__).resolve().parent.parent / "resources" / "images"

THEMES = {
    "blue": (0, 92, 219),
    "red": (255, 59, 48),
    "teal": (90, 200, 250),
    "pink": (255, 45, 85),
    "green": (76, 217, 100),
    "orange": (243, 85, 4),
    "purple": (88, 86, 214),
}


def hex_colour(rgb):
    return "#%02X%02X%02X" % rgb


def app_icon(rgb):
    """A rounded square in the theme colour with the round counter and a figure doing a push-up."""
    fill = hex_colour(rgb)
    return f"""<svg xmlns="http://www.w3.org/2000/svg" width="1024" height="1024" viewBox="0 0 1024 1024">
  <rect width="1024" height="1024" rx="224" fill="{fill}"/>
  <circle cx="512" cy="470" r="300" fill="none" stroke="#FFFFFF" stroke-opacity="0.9" stroke-width="48"/>
  <circle cx="360" cy="430" r="52" fill="#FFFFFF"/>
  <path d="M420 470 L700 540" stroke="#FFFFFF" stroke-width="64" stroke-linecap="round"/>
  <path d="M450 480 L440 610 M700 540 L760 610" stroke="#FFFFFF" stroke-width="44" stroke-linecap="round"/>
  <rect x="300" y="850" width="424" height="40" rx="20" fill="#FFFFFF" fill-opacity="0.85"/>
</svg>
"""


def tab_icon(body):
    return ('<svg xmlns="http://www.w3.org/2000/svg" width="28" height="28" viewBox="0 0 28 28">\n'
            + body + "</svg>\n")


TAB_ICONS = {
    # Bars of a chart.
    "stats": """  <rect x="4" y="14" width="4.5" height="10" rx="1.2" fill="#FFFFFF"/>
  <rect x="11.75" y="8" width="4.5" height="16" rx="1.2" fill="#FFFFFF"/>
  <rect x="19.5" y="4" width="4.5" height="20" rx="1.2" fill="#FFFFFF"/>
""",
    # A month sheet.
    "calendar": """  <rect x="3.5" y="5.5" width="21" height="19" rx="3" fill="none" stroke="#FFFFFF" stroke-width="2"/>
  <path d="M3.5 11 H24.5 M9 3 V8 M19 3 V8" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round"/>
  <circle cx="9.5" cy="16" r="1.5" fill="#FFFFFF"/><circle cx="14" cy="16" r="1.5" fill="#FFFFFF"/>
  <circle cx="18.5" cy="16" r="1.5" fill="#FFFFFF"/><circle cx="9.5" cy="20.5" r="1.5" fill="#FFFFFF"/>
""",
    # A figure in the push-up position.
    "pushup": """  <circle cx="6" cy="11" r="2.6" fill="#FFFFFF"/>
  <path d="M9 12.5 L23.5 16" stroke="#FFFFFF" stroke-width="3" stroke-linecap="round"/>
  <path d="M10.5 13 L10 20 M23.5 16 L25 20" stroke="#FFFFFF" stroke-width="2.2" stroke-linecap="round"/>
  <path d="M3 22 H26" stroke="#FFFFFF" stroke-width="1.6" stroke-linecap="round"/>
""",
    # A podium.
    "leader": """  <rect x="10" y="8" width="8" height="16" rx="1" fill="#FFFFFF"/>
  <rect x="3" y="13" width="7" height="11" rx="1" fill="#FFFFFF" fill-opacity="0.8"/>
  <rect x="18" y="16" width="7" height="8" rx="1" fill="#FFFFFF" fill-opacity="0.65"/>
  <path d="M14 2.5 L15.2 5 L17.8 5.3 L15.9 7 L16.4 9.5 L14 8.2 L11.6 9.5 L12.1 7 L10.2 5.3 L12.8 5 Z" fill="#FFFFFF"/>
""",
    # A gear.
    "settings": """  <circle cx="14" cy="14" r="7" fill="none" stroke="#FFFFFF" stroke-width="4" stroke-dasharray="3.2 2.3"/>
  <circle cx="14" cy="14" r="5.2" fill="none" stroke="#FFFFFF" stroke-width="2.2"/>
  <circle cx="14" cy="14" r="2" fill="#FFFFFF"/>
""",
}


def main():
    IMAGES.mkdir(parents=True, exist_ok=True)
    for name, rgb in THEMES.items():
        file = "AppIcon.svg" if name == "blue" else f"AppIcon-{name}.svg"
        (IMAGES / file).write_text(app_icon(rgb))
    for name, body in TAB_ICONS.items():
        (IMAGES / f"{name}.svg").write_text(tab_icon(body))


if __name__ == "__main__":
    main()
