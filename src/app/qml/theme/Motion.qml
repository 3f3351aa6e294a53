pragma Singleton
import QtQuick

// The animation of the change being made. A screen wraps a change that should
// animate in animate(); a Fold that opens or closes during it takes its
// duration. Every other change happens at once.
QtObject {
    // Milliseconds; 0 outside animate().
    property int duration: 0

    function animate(milliseconds, change) {
        const outer = duration
        duration = milliseconds
        try {
            change()
        } finally {
            duration = outer
        }
    }
}
