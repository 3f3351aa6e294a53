pragma Singleton
import QtQuick

// The font families and the text styles every screen draws with, in whole
// logical pixels. The design gives sizes in points, some in half points; one
// point is one pixel and a half point rounds up, so the design's 11.5 and 12
// are the one style body. A style is named by its step and by its weight when
// that is not regular. (It imports nothing of the app's: the module's other
// singletons, Brand among them, import this one.)
QtObject {
    // The system's families; screenshots pin them through fontconfig.
    readonly property string sansFamily: Qt.application.font.family
    readonly property string monoFamily: "monospace"

    function sans(points: real, weight: int): font {
        return styled(sansFamily, points, weight, 0)
    }
    function mono(points: real, weight: int): font {
        return styled(monoFamily, points, weight, 0)
    }
    // A tracking of 0 leaves the family's own letter spacing.
    function styled(family: string, points: real, weight: int, tracking: real): font {
        const style = { family: family, pixelSize: points, weight: weight }
        if (tracking !== 0)
            style.letterSpacing = tracking
        return Qt.font(style)
    }

    // 9.5 and 10 points
    readonly property font caption: sans(10, Font.Normal)
    readonly property font captionMedium: sans(10, Font.Medium)
    // 10.5 and 11 points
    readonly property font detail: sans(11, Font.Normal)
    readonly property font detailMedium: sans(11, Font.Medium)
    readonly property font detailDemiBold: sans(11, Font.DemiBold)
    // 11.5 and 12 points
    readonly property font body: sans(12, Font.Normal)
    readonly property font bodyMedium: sans(12, Font.Medium)
    readonly property font bodyDemiBold: sans(12, Font.DemiBold)
    // 12.5 and 13 points
    readonly property font lead: sans(13, Font.Normal)
    readonly property font leadMedium: sans(13, Font.Medium)
    readonly property font leadDemiBold: sans(13, Font.DemiBold)
    // 13.5 and 14 points
    readonly property font title: sans(14, Font.Normal)
    readonly property font titleDemiBold: sans(14, Font.DemiBold)
    // a sheet's title
    readonly property font headlineDemiBold: sans(15, Font.DemiBold)
    // 15.5 points: the boxes hub's title
    readonly property font displayDemiBold: sans(16, Font.DemiBold)

    // 8.5 and 9 points
    readonly property font monoTiny: mono(9, Font.Normal)
    readonly property font monoTinyMedium: mono(9, Font.Medium)
    readonly property font monoTinyDemiBold: mono(9, Font.DemiBold)
    // 9.5 and 10 points
    readonly property font monoCaption: mono(10, Font.Normal)
    readonly property font monoCaptionMedium: mono(10, Font.Medium)
    readonly property font monoCaptionDemiBold: mono(10, Font.DemiBold)
    readonly property font monoCaptionBold: mono(10, Font.Bold)
    // 10.5 and 11 points
    readonly property font monoDetail: mono(11, Font.Normal)
    readonly property font monoDetailMedium: mono(11, Font.Medium)
    readonly property font monoDetailDemiBold: mono(11, Font.DemiBold)
    // 11.5 and 12 points
    readonly property font monoBody: mono(12, Font.Normal)
    readonly property font monoBodyDemiBold: mono(12, Font.DemiBold)
    // The one-time code of a sign-in.
    readonly property font monoFigureDemiBold: mono(26, Font.DemiBold)

    // Spaced capitals heading a section or a card.
    readonly property font capsTiny: styled(monoFamily, 9, Font.DemiBold, 0.7)
    readonly property font capsTinyNarrow: styled(monoFamily, 9, Font.DemiBold, 0.6)
    readonly property font capsCaption: styled(monoFamily, 10, Font.DemiBold, 0.7)
    readonly property font capsCaptionMedium: styled(monoFamily, 10, Font.Medium, 0.7)
    readonly property font capsCaptionWide: styled(monoFamily, 10, Font.DemiBold, 0.8)
    readonly property font capsCaptionMediumWide: styled(monoFamily, 10, Font.Medium, 0.8)

    // "Olto Drive" in the drive's header: the bold word and the light one.
    readonly property font wordmarkBold: styled(sansFamily, 15, Font.Bold, -0.5)
    readonly property font wordmark: styled(sansFamily, 15, Font.Normal, -0.5)
}
